/*
 * Turns an error number into text a user can read, trying its sources in turn. A code outside
 * WinHTTP's range goes straight to system_message; one inside it is looked up in the message table
 * of winhttp.dll, and the built-in list answers when that lookup yields nothing usable. No state
 * is kept between calls.
 */
#include "platform/windows/winhttp_messages.h"

#include <windows.h>
#include <winhttp.h>

#include <string>
#include <utility>

#include "platform/windows/wide_text.h"

namespace obrin::windows {

std::string winhttp_fallback_text(unsigned long code) {
  static const std::pair<unsigned long, const char*> TEXTS[] = {
      {ERROR_WINHTTP_TIMEOUT, "время ожидания ответа истекло"},
      {ERROR_WINHTTP_NAME_NOT_RESOLVED, "не удалось найти сервер по имени (нет сети или неверный адрес)"},
      {ERROR_WINHTTP_CANNOT_CONNECT, "не удалось подключиться к серверу"},
      {ERROR_WINHTTP_CONNECTION_ERROR, "соединение с сервером прервано"},
      {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "сервер прислал неверный ответ"},
      {ERROR_WINHTTP_SECURE_FAILURE, "ошибка защищённого соединения (сертификат сервера не прошёл проверку)"},
      {ERROR_WINHTTP_OPERATION_CANCELLED, "запрос отменён"},
      {ERROR_WINHTTP_INVALID_URL, "неверный адрес"},
      {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "неподдерживаемая схема адреса"},
      {ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR, "не удалось определить прокси-сервер"},
      {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, "срок действия сертификата сервера истёк или не наступил"},
      {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, "сертификат сервера выдан другому имени"},
      {ERROR_WINHTTP_SECURE_INVALID_CA, "сертификат сервера выдан неизвестным центром сертификации"},
      {ERROR_WINHTTP_SECURE_CERT_REVOKED, "сертификат сервера отозван"},
      {ERROR_WINHTTP_RESEND_REQUEST, "запрос нужно отправить повторно"},
  };
  // A code missing from the list still gets a text with its number in it, so this function never
  // returns an empty string.
  for (const auto& [known, text] : TEXTS)
    if (known == code) return text;
  return "ошибка WinHTTP " + std::to_string(code);
}

// WinHTTP's own codes (12001-12999) are not the system's: their texts are in winhttp.dll's
// message table, in the system's language. Where it has none (older systems, Wine), the common
// ones are named here in Russian, and any other by its number.
std::string winhttp_message(unsigned long code) {
  if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) return system_message(code);
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text and stores its address in
  // buffer, hence the cast of a pointer to a pointer. FORMAT_MESSAGE_IGNORE_INSERTS leaves
  // placeholders such as %1 alone, as no arguments are passed for them.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length && buffer) {
    std::wstring text(buffer, length);
    // The text has been copied by now; freeing here covers both ways out below.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    // A message of nothing but line ends and spaces counts as none.
    if (!text.empty()) return narrow(text);
  }
  return winhttp_fallback_text(code);
}

}  // namespace obrin::windows
