// What the tray contract test needs of each system (tests/contract/<system>/tray_backend.cpp):
// the backend's tray factory, the icon's menu as the desktop reads it, and a choice in it as the
// desktop reports it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace obrin::contract {

// One row of the menu as the desktop shows it.
struct MenuRecord {
  std::string text;  // empty for a separator
  bool separator = false;
  bool enabled = true;
  bool ticked = false;  // a tick shows (an empty tick box is the system's look, not compared)
  bool operator==(const MenuRecord&) const = default;
};

class TrayUnderTest {
 public:
  virtual ~TrayUnderTest() = default;
  virtual TrayFactory& factory() = 0;
  // Makes the icon from its description (its menu made by factory()) and keeps it.
  virtual Result<void> show(TraySpec spec) = 0;
  // The icon's menu as the desktop reads it now; none when it cannot be read.
  virtual std::optional<std::vector<MenuRecord>> menu() = 0;
  // The user chooses the row at this place; returns once the program has had the choice.
  virtual void choose(std::size_t place) = 0;
};

std::unique_ptr<TrayUnderTest> make_tray_under_test();

}  // namespace obrin::contract
