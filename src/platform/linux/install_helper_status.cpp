/*
 * Turns the number the install helper exited with into a short Russian phrase, falling back to
 * naming the number itself when it matches no known status.
 */
#include "platform/linux/install_helper_status.h"

namespace obrin::installer {

std::string install_helper_failure_text(int exit_status) {
  // The enum has a fixed underlying type of int, so casting a number that has no enumerator is
  // well defined: it matches no case and control reaches the return after the switch. With no
  // default label, compilers can warn when a new enumerator is left without a phrase.
  switch (static_cast<InstallHelperStatus>(exit_status)) {
    case InstallHelperStatus::installed:
      return "обновление установлено";
    case InstallHelperStatus::usage:
      return "помощник установки запущен неправильно";
    case InstallHelperStatus::unreadable_package:
      return "загруженный пакет не удалось прочитать";
    case InstallHelperStatus::bad_signature:
      return "подпись пакета не совпадает, пакет мог быть подменён";
    case InstallHelperStatus::not_obrin_package:
      return "загруженный файл не является пакетом OBRIN";
    case InstallHelperStatus::other_version:
      return "версия пакета не совпадает с предложенной";
    case InstallHelperStatus::package_manager_failed:
      return "менеджер пакетов завершился с ошибкой (возможно, сейчас идёт другая установка)";
    case InstallHelperStatus::work_folder_failed:
      return "не удалось подготовить служебную папку для установки";
    case InstallHelperStatus::authorization_dismissed:
      return "пароль администратора не введён, установка отменена";
    case InstallHelperStatus::not_authorized:
      return "система не разрешила установку: нет прав, нет окна для ввода пароля администратора или помощник "
             "установки не запустился";
  }
  // An exit status of 1, for instance, has no enumerator and ends up here as "… с кодом 1".
  return "помощник установки завершился с кодом " + std::to_string(exit_status);
}

}  // namespace obrin::installer
