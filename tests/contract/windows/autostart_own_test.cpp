// What only the registry autostart entry does: the Run value's text and the approval rules, the
// choice between the machine's and the user's hive, refusals (over a fake registry, since a test
// machine can't refuse), and the machine's hive taken where it may be written (the real
// registry: Wine's, in the tests' own prefix). The rest is tests/contract/autostart_test.cpp.
#include <windows.h>
#include <gtest/gtest.h>

#include <functional>

#include "contract/windows/fake_registry.h"
#include "platform/windows/autostart.h"
#include "platform/windows/wide_text.h"

namespace obrin {
// Failures compare by kind: the texts are the system's.
bool operator==(const AutostartFailure& a, const AutostartFailure& b) { return a.kind == b.kind; }
}  // namespace obrin

namespace obrin::windows {
namespace {

using test::FakeRegistry;

const std::filesystem::path PROGRAM = L"C:\\Program Files\\OBRIN\\obrin.exe";
// The path is quoted because it holds a space: without the quotes a command line would split after
// "C:\Program". The argument follows outside them.
const std::wstring EXPECTED_VALUE = L"\"C:\\Program Files\\OBRIN\\obrin.exe\" --autostart";
// Refuses because its last eight bytes are not all zero. The leading 3 has no part in that: the
// rules test below has a value with the same 3 and zeros after it, and that one allows.
const std::vector<std::uint8_t> DISABLED_BY_USER = {3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0, 0, 0, 1};

// The name given here must stay the same as the literal that put_run, put_approval and has use, or
// the cases would arrange and check a value the entry never touches.
std::shared_ptr<AutostartEntry> entry_over(std::shared_ptr<Registry> registry) {
  return make_registry_autostart_entry(std::move(registry), "OBRIN", PROGRAM, {"--autostart"});
}

// Joins each pair of bytes into one UTF-16 unit, low byte first: 0x4F 0x00 gives 0x004F, the
// letter O. Testing i + 1 against the size keeps an empty value from underflowing and leaves out
// an odd last byte. Closing zeros are dropped, so the comparison holds whether or not the
// terminator was stored.
std::wstring string_of(const RegistryValue& value) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < value.bytes.size(); i += 2)
    text.push_back(static_cast<wchar_t>(value.bytes[i] | value.bytes[i + 1] << 8));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

TEST(RegistryAutostart, TheTrayItemNamesTheStartWithWindows) {
  EXPECT_EQ(obrin::autostart_menu_text(), "Запускать вместе с Windows");
}

TEST(RegistryAutostart, ValueTextAndApprovalRules) {
  EXPECT_EQ(run_value_text(PROGRAM, {"--autostart"}), EXPECTED_VALUE);
  EXPECT_EQ(approving_value(), (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  struct Case {
    std::vector<std::uint8_t> value;
    bool allows;
  };
  // Eight bytes is the shortest length that can refuse: in the last case the tested bytes are the
  // whole value, and the single 1 at its end is enough. An empty value allows, like any other that
  // is too short.
  const Case cases[] = {
      {{}, true},
      {{3, 0, 0, 0, 1, 1, 1}, true},  // shorter than 8 bytes
      {{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},  // only the last 8 bytes count
      {DISABLED_BY_USER, false},
      {{0, 0, 0, 0, 0, 0, 0, 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(approval_allows(c.value), c.allows) << c.value.size();
}

// One case: a registry set up, one operation, then what it answers and what the registry holds.
struct Case {
  const char* name;
  std::function<void(FakeRegistry&)> arrange;
  std::function<AutostartResult<bool>(AutostartEntry&)> act;  // the answer, or true for a success
  // When a failure is expected only its kind is compared, so its text can stay empty.
  AutostartResult<bool> answer;
  std::function<void(FakeRegistry&)> check;
};

// Gives the operation the bool result that act needs, so that enabling, disabling and querying fit
// one table. A failure passes through with its error unchanged.
AutostartResult<bool> enable(AutostartEntry& e) {
  auto r = e.enable();
  if (!r) return std::unexpected(r.error());
  return true;
}
AutostartResult<bool> disable(AutostartEntry& e) {
  auto r = e.disable();
  if (!r) return std::unexpected(r.error());
  return true;
}
AutostartResult<bool> query(AutostartEntry& e) { return e.is_enabled(); }

// Writes through the registry's own open, with creation asked for. The key is used without a look
// at open's result, so call this before the case sets up any refusal.
void put_run(FakeRegistry& r, Hive hive) {
  std::unique_ptr<RegistryKey> key;
  r.open(hive, RUN_KEY, KeyAccess::write, true, key);
  key->write_string(L"OBRIN", EXPECTED_VALUE);
}
// Puts the bytes straight into the fake's map, which also makes the approval key exist. The enable
// case that expects an approving value depends on that, since enable makes no such key itself.
void put_approval(FakeRegistry& r, Hive hive, std::vector<std::uint8_t> bytes) {
  r.keys[{hive, APPROVAL_KEY}][L"OBRIN"] = RegistryValue{RegistryValueType::binary, std::move(bytes)};
}
// Looking up with [] adds an empty key where there was none, so this answers for the value only.
// Whether a key itself exists has to be asked with keys.contains, before any such lookup of the
// same key.
bool has(FakeRegistry& r, Hive hive, const wchar_t* key) { return r.keys[{hive, key}].contains(L"OBRIN"); }

TEST(RegistryAutostart, OperationsOverAFakeRegistry) {
  const auto denied = std::unexpected(AutostartFailure{AutostartFailureKind::access_denied, ""});
  const Case cases[] = {
      {"enable writes the machine-wide value, no approval key: none made", [](FakeRegistry&) {}, enable, true,
       [](FakeRegistry& r) {
         EXPECT_EQ(string_of(r.keys[{Hive::local_machine, RUN_KEY}][L"OBRIN"]), EXPECTED_VALUE);
         EXPECT_FALSE(has(r, Hive::current_user, RUN_KEY));
         EXPECT_FALSE(r.keys.contains({Hive::local_machine, APPROVAL_KEY}));
       }},
      {"enable with the machine-wide key refused writes the user's value",
       [](FakeRegistry& r) { r.write_refused.insert(Hive::local_machine); }, enable, true,
       [](FakeRegistry& r) {
         EXPECT_FALSE(has(r, Hive::local_machine, RUN_KEY));
         EXPECT_EQ(string_of(r.keys[{Hive::current_user, RUN_KEY}][L"OBRIN"]), EXPECTED_VALUE);
       }},
      {"enable refused in both hives fails as refused",
       [](FakeRegistry& r) {
         r.write_refused = {Hive::local_machine, Hive::current_user};
       },
       enable, denied, [](FakeRegistry&) {}},
      {"enable writes the approving value where the approval key exists",
       [](FakeRegistry& r) {
         // Refusing the machine's hive sends enable to the user's, where the refusing value
         // already lies. The check then shows it was overwritten, not left beside a new Run value.
         r.write_refused.insert(Hive::local_machine);
         put_approval(r, Hive::current_user, DISABLED_BY_USER);
       },
       enable, true,
       [](FakeRegistry& r) {
         const auto& written = r.keys[{Hive::current_user, APPROVAL_KEY}][L"OBRIN"].bytes;
         EXPECT_EQ(written, approving_value());
       }},
      {"query: a machine-wide refusing approval wins over the user's",
       [](FakeRegistry& r) {
         put_run(r, Hive::local_machine);
         put_approval(r, Hive::local_machine, DISABLED_BY_USER);
         put_approval(r, Hive::current_user, approving_value());
       },
       query, false, [](FakeRegistry&) {}},
      {"query: a short approval value approves",
       [](FakeRegistry& r) {
         // The Run value and the approval lie in different hives here. Three bytes are fewer than
         // the eight needed to refuse, so the leading 3 changes nothing and the entry counts as
         // enabled.
         put_run(r, Hive::local_machine);
         put_approval(r, Hive::current_user, {3, 0, 0});
       },
       query, true, [](FakeRegistry&) {}},
      {"disable removes the value from both hives",
       [](FakeRegistry& r) {
         put_run(r, Hive::local_machine);
         put_run(r, Hive::current_user);
         put_approval(r, Hive::current_user, approving_value());
       },
       disable, true,
       [](FakeRegistry& r) {
         EXPECT_FALSE(has(r, Hive::local_machine, RUN_KEY));
         EXPECT_FALSE(has(r, Hive::current_user, RUN_KEY));
         EXPECT_TRUE(has(r, Hive::current_user, APPROVAL_KEY));  // approval values stay
       }},
      {"disable passes over a machine-wide value the user may not delete; it stays on",
       [](FakeRegistry& r) {
         put_run(r, Hive::local_machine);
         put_run(r, Hive::current_user);
         r.delete_refused.insert(Hive::local_machine);
       },
       disable, true,
       [](FakeRegistry& r) {
         EXPECT_TRUE(has(r, Hive::local_machine, RUN_KEY));
         EXPECT_FALSE(has(r, Hive::current_user, RUN_KEY));
         // The entry needs shared ownership and the check has only a reference, so the question
         // goes to a copy of the registry as disable left it. The remaining machine-wide value
         // still makes the answer true.
         EXPECT_EQ(entry_over(std::make_shared<FakeRegistry>(r))->is_enabled(), AutostartResult<bool>(true));
       }},
      {"disable refused in the user's hive fails as refused",
       [](FakeRegistry& r) {
         put_run(r, Hive::current_user);
         // Unlike a refusal in the machine's hive, which disable passes over, one in the user's
         // hive becomes the result.
         r.delete_refused.insert(Hive::current_user);
       },
       disable, denied, [](FakeRegistry&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry for each case, shared with the entry, so check sees what the operation wrote
    // and nothing from earlier cases.
    auto registry = std::make_shared<FakeRegistry>();
    c.arrange(*registry);
    auto entry = entry_over(registry);
    const auto answer = c.act(*entry);
    // Must come before the branches below: once both sides are known to agree, reading the value
    // or the error of c.answer is valid. A mismatch ends the whole test, so later cases do not
    // run.
    ASSERT_EQ(answer.has_value(), c.answer.has_value());
    if (answer)
      EXPECT_EQ(*answer, *c.answer);
    else
      EXPECT_EQ(answer.error().kind, c.answer.error().kind);
    c.check(*registry);
  }
}

// The real registry: both hives are writable under Wine, so enable takes the machine-wide key
// (the contract test sees it as a user without administrator rights).
struct RealRegistry : ::testing::Test {
  // Cleaning beforehand as well removes what an interrupted run left, which would break the first
  // expectation that the entry is off.
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  static void clean() {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      // The results are ignored, since a value that is not there is the usual case. Only values
      // under this test's own name go; the keys stay.
      RegDeleteKeyValueW(hive, RUN_KEY, L"OBRIN-test");
      RegDeleteKeyValueW(hive, APPROVAL_KEY, L"OBRIN-test");
    }
  }
  static std::optional<std::wstring> run_value(HKEY hive) {
    wchar_t text[1024];
    // The size is in bytes, not characters: 2048 for this buffer. RegGetValueW ends the string
    // with a zero itself, so text can be read as it stands. A missing value, another type or a
    // text too long all give nullopt.
    DWORD size = sizeof(text);
    if (RegGetValueW(hive, RUN_KEY, L"OBRIN-test", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(text);
  }
};

TEST_F(RealRegistry, EnableQueryDisable) {
  auto entry = make_registry_autostart_entry(make_system_registry(), "OBRIN-test", PROGRAM, {"--autostart"});
  EXPECT_EQ(entry->is_enabled(), AutostartResult<bool>(false));
  ASSERT_TRUE(entry->enable().has_value());
  EXPECT_EQ(run_value(HKEY_LOCAL_MACHINE), EXPECTED_VALUE);
  EXPECT_EQ(entry->is_enabled(), AutostartResult<bool>(true));
  ASSERT_TRUE(entry->disable().has_value());
  EXPECT_EQ(run_value(HKEY_LOCAL_MACHINE), std::nullopt);
  // Asks the entry as well as the machine's hive, because a value left in the user's hive would
  // still keep it on.
  EXPECT_EQ(entry->is_enabled(), AutostartResult<bool>(false));
}

}  // namespace
}  // namespace obrin::windows
