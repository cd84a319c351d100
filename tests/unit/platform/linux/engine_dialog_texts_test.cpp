// The dialogs the window's process draws itself, read back through gettext as the toolkit and the
// engine ask for their texts under a C locale: GTK's from the distribution's Russian catalog, the
// engine's (its password dialog, the question before a page is left, a page's alert) from the
// program's own, which the distribution's lacks them in.
#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/linux/dialog_texts.h"
#include "support/isolated_home.h"

namespace obrin::linux_desktop {
namespace {

TEST(EngineDialogTexts, RussianUnderACLocale) {
  unsetenv("LANGUAGE");
  std::setlocale(LC_ALL, "C");
  // As the toolkit and the engine bind their domains when they start.
  bindtextdomain("gtk30", "/usr/share/locale");
  bindtextdomain("WebKitGTK-4.1", "/usr/share/locale");
  ASSERT_STREQ(dgettext("WebKitGTK-4.1", "Authentication Required"), "Authentication Required");

  ASSERT_TRUE(
      read_dialog_texts_in_russian(test::isolated_home() / "dialog-texts", std::filesystem::path(OBRIN_ENGINE_CATALOGS))
          .has_value());
  struct Case {
    const char* domain;
    const char* text;
    const char* russian;
  };
  const Case cases[] = {
      {"gtk30", "_Cancel", "_Отмена"},
      {"gtk30", "_Open", "_Открыть"},
      {"WebKitGTK-4.1", "Authentication Required", "Требуется вход"},
      {"WebKitGTK-4.1", "_Authenticate", "_Войти"},
      {"WebKitGTK-4.1", "_Username", "_Имя пользователя"},
      {"WebKitGTK-4.1", "_Password", "_Пароль"},
      {"WebKitGTK-4.1", "_OK", "_ОК"},
      {"WebKitGTK-4.1", "Leave Page", "Уйти"},
      {"WebKitGTK-4.1", "Stay on Page", "Остаться"},
  };
  for (const Case& c : cases) EXPECT_STREQ(dgettext(c.domain, c.text), c.russian) << c.domain << ": " << c.text;
  // Nothing else of the process turned Russian: its locale's language and its environment.
  EXPECT_EQ(std::getenv("LANGUAGE"), nullptr);
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

}  // namespace
}  // namespace obrin::linux_desktop
