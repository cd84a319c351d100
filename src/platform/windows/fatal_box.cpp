#include "platform/windows/fatal_box.h"

#include "common/threads.h"

namespace obrin::windows {
namespace {

const char* reason_for_user(WindowFailureReason reason) {
  switch (reason) {
    case WindowFailureReason::label_taken:
      return "такое окно уже открыто";
    case WindowFailureReason::not_created:
      return "не удалось создать окно";
    case WindowFailureReason::web_view_not_created:
      return "не удалось создать веб-представление окна";
    case WindowFailureReason::web_view_not_answering:
      return "веб-представление не отвечает";
    case WindowFailureReason::web_view_not_set_up:
      return "не удалось настроить веб-представление";
    case WindowFailureReason::handlers_refused:
      return "не удалось подключить обработчики веб-представления";
    case WindowFailureReason::scripts_refused:
      return "не удалось добавить сценарии страницы";
    case WindowFailureReason::web_view_late:
      return "веб-представление окна не создано за отведённое время";
    case WindowFailureReason::web_view_lost:
      return "процесс веб-представления завершился, и запустить его снова не удалось";
    case WindowFailureReason::no_address:
      return "окно не сообщает свой адрес";
    case WindowFailureReason::quitting:
      return "программа завершается";
  }
  return "окно не работает";
}

}  // namespace

std::string window_failure_for_user(const WindowFailure& failure) {
  std::string text = reason_for_user(failure.reason);
  if (!failure.cause.empty()) text += " (" + failure.cause + ")";
  return text;
}

std::string fatal_text_for_user(const FatalError& error) {
  std::string out;
  switch (error.reason) {
    case FatalReason::running:
      out = "Ошибка при работе OBRIN: ";
      break;
    case FatalReason::setup:
      out = "Не удалось запустить OBRIN: ";
      break;
    case FatalReason::server_address:
      out = "Адрес сервера, заданный при сборке (OBRIN_SERVER_URL), не читается: ";
      break;
    case FatalReason::other:
      break;
  }
  if (error.window) return out + window_failure_for_user(*error.window);
  // The one detail of our own besides a window's that can reach the box in English.
  if (error.detail == SPAWN_FAILED_TEXT) return out + "не удалось запустить поток";
  return out + error.detail;
}

}  // namespace obrin::windows
