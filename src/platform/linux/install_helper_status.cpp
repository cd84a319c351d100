#include "platform/linux/install_helper_status.h"

namespace obrin::installer {

std::string install_helper_failure_text(int exit_status) {
  switch (exit_status) {
    case AUTHORIZATION_REFUSED: return "пароль администратора не введён, установка отменена";
    case AUTHORIZATION_UNAVAILABLE:
      return "не удалось получить права администратора (нет программы для ввода пароля или нет прав)";
    case WRONG_USE: return "программа установки запущена неправильно";
    case PACKAGE_UNREADABLE: return "не удалось прочитать пакет обновления";
    case SIGNATURE_MISMATCH: return "подпись пакета обновления не подтвердилась";
    case NOT_OUR_PACKAGE: return "пакет обновления не является пакетом OBRIN";
    case OTHER_VERSION: return "версия пакета не совпадает с версией обновления";
    case PACKAGE_MANAGER_FAILED: return "менеджер пакетов не смог установить пакет";
    case WORK_FOLDER_FAILED: return "не удалось подготовить папку для установки";
    default: return "программа установки завершилась с кодом " + std::to_string(exit_status);
  }
}

}  // namespace obrin::installer
