// The build settings of the running program. Each program built from this tree links its own
// generated definitions (see cmake/settings.cmake); only the start-up reads them, and passes
// the values on, so that everything below it can be tested with values of the test's choosing.
#pragma once

namespace obrin::build_settings {
extern const char* const server_url;                // OBRIN_SERVER_URL
extern const char* const client_update_url;         // CLIENT_UPDATE_URL from chat.env; may be empty
extern const char* const update_pubkey;             // base64 minisign public key for update signatures
extern const char* const update_privilege_command;  // "/usr/bin/pkexec" in the shipped build
extern const char* const update_install_helper;     // the package's root helper, by absolute path
extern const char* const update_ca_file;            // authorities trusted for updates; "" = the system's
extern const char installer_kind_marker[27];        // "OBRIN_PACKAGE=" + installer kind word (update/target.h)
}  // namespace obrin::build_settings
