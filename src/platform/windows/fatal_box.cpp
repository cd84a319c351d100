/*
 * Turns failure records into the Russian text of the fatal box. Each reason selects a fixed
 * phrase, and the failure's own cause, when there is one, follows in brackets. fatal_text_for_user
 * puts the outermost part together: a prefix for the stage that failed, then the most specific
 * description the error carries.
 */
#include "platform/windows/fatal_box.h"

namespace obrin::windows {
namespace {

// The switch has no default, so the sentence after it answers for a value outside the listed
// reasons. The phrases start in lower case and have no full stop, since they may follow a prefix
// ending in a colon and be followed by a bracketed cause.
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
  // An empty cause adds nothing, so no empty brackets appear.
  if (!failure.cause.empty()) text += " (" + failure.cause + ")";
  return text;
}

std::string old_runtime_text(const std::string& installed) {
  return "установлена среда выполнения Microsoft Edge WebView2 Runtime версии " + installed +
         ", а OBRIN нужна версия " + OBRIN_WEBVIEW2_MINIMUM_VERSION +
         " или новее. Обновите Microsoft Edge WebView2 Runtime и запустите OBRIN снова.";
}

std::string start_failure_for_user(const StartFailure& failure) {
  // Takes the phrase without its full stop, so that the brackets land inside the sentence; advice
  // such as reinstalling is added by the caller after them.
  const auto with_cause = [&](std::string text) {
    return failure.cause.empty() ? text : text + " (" + failure.cause + ")";
  };
  switch (failure.reason) {
    case StartFailureReason::runtime_missing:
      return MISSING_RUNTIME_TEXT;
    case StartFailureReason::runtime_too_old:
      // For this reason the cause holds the installed version, not a system message, and goes into
      // the middle of the sentence instead of into brackets.
      return old_runtime_text(failure.cause);
    case StartFailureReason::loader_not_loaded:
      return with_cause("не удалось загрузить библиотеку веб-представления") + ". Переустановите OBRIN.";
    case StartFailureReason::loader_not_ours:
      return with_cause("библиотека веб-представления рядом с программой повреждена") + ". Переустановите OBRIN.";
    case StartFailureReason::com_refused:
      return with_cause("не удалось подготовить систему к показу окон");
    case StartFailureReason::event_loop_refused:
      return with_cause("не удалось запустить обработку событий");
    case StartFailureReason::web_view_refused:
      return with_cause("не удалось запустить веб-представление");
    case StartFailureReason::web_view_late:
      // The phrase states the limit as a minute, so it has to change together with the time limit
      // of the start.
      return "веб-представление не запустилось за минуту";
    case StartFailureReason::quitting:
      return "программа завершается";
  }
  return with_cause("не удалось запустить веб-представление");
}

// The prefix says when it failed and the rest says what failed. A setup error whose window failure
// is label_taken with no cause reads "Не удалось запустить OBRIN: такое окно уже открыто".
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
    case FatalReason::no_thread:
      // Returned at once: the sentence is complete, and any window, for_user or detail in the
      // error is left out.
      return "не удалось запустить поток";
    case FatalReason::other:
      break;
  }
  // From the most specific to the least: a window failure wins over a ready user text, and detail
  // is used only when both are absent.
  if (error.window) return out + window_failure_for_user(*error.window);
  if (!error.for_user.empty()) return out + error.for_user;
  return out + error.detail;
}

}  // namespace obrin::windows
