/*
 * Turns HTTP calls about logins, system settings, regional officers and administrator accounts
 * into use-case calls and JSON answers. Each public method decodes the call's body or id and asks
 * one of the use cases held by UserHandler. It maps a failure to an error answer with a status
 * code, passing a status to JSONErrorFor where the use case's own error is handed on. Login and
 * Logout write the session cookie through one helper, so its attributes match.
 */
#include "http/user_handler.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/crypto.hpp"
#include "common/json.hpp"
#include "common/strings.hpp"
#include "common/time.hpp"
#include "config/config.hpp"
#include "http/access.hpp"
#include "http/account_json.hpp"
#include "http/envelope.hpp"
#include "http/lan_helper.hpp"
#include "http/letterhead.hpp"

namespace taruvo::http {

namespace {

// Shared by the delete and password-reset answers when the call carries no usable id.
constexpr const char* kInvalidOfficerID = "Invalid officer ID";

// For example, token abc with 3600 gives the cookie name, then =abc; Path=/; Max-Age=3600;
// HttpOnly; SameSite=Strict. Logout passes an empty token with 0 so the browser drops the cookie.
std::string session_cookie(const std::string& token, long long max_age) {
    return fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly; SameSite=Strict", kSessionCookie, token, max_age);
}

// Copies only these profile fields into the login answer, so the stored password hash is not part
// of it.
ordered_json login_data(const repository::User& user) {
    ordered_json data;
    data["id"] = user.ID;
    data["username"] = user.Username;
    data["full_name"] = user.FullName;
    data["role"] = user.Role;
    data["class_name"] = user.ClassName;
    data["session_group"] = user.SessionGroup;
    data["school"] = user.School;
    data["cabang"] = user.Cabang;
    return data;
}

// The officer form: the initial password arrives in `password_hash`.
Result<repository::User> decode_officer(const Call& call) {
    // Every field is read before the reader is checked, so one check covers all five reads.
    auto body = call.body_object();
    if (!body) return fail(body.error());
    MemberReader reader(*body);
    repository::User officer;
    officer.Username = reader.text("username");
    officer.FullName = reader.text("full_name");
    officer.School = reader.text("school");
    officer.Cabang = reader.text("cabang");
    officer.PasswordHash = reader.text("password_hash");
    if (reader.error()) return fail(*reader.error());
    return officer;
}

Result<usecase::AdminPasswordChange> decode_admin_password_change(const Call& call) {
    auto body = call.body_object();
    if (!body) return fail(body.error());
    MemberReader reader(*body);
    usecase::AdminPasswordChange change;
    // An id of 0 is taken by ChangeAdminPassword to mean the first administrator.
    change.id = reader.integer("id");
    change.old_password = reader.text("old_password");
    change.new_password = reader.text("new_password");
    if (reader.error()) return fail(*reader.error());
    return change;
}

// A JSON object (or null) whose members are all texts.
Result<repository::SettingsMap> decode_settings(const Call& call) {
    auto object = call.body_object();
    if (!object) return fail(object.error());
    repository::SettingsMap values;
    // Any member that is not a string rejects the whole body, naming its key, so no partial set
    // reaches the store.
    for (const auto& [key, value] : object->get().items()) {
        if (!value.is_string())
            return fail(Error::invalid(fmt::format("nilai pengaturan \"{}\" harus berupa teks", key)));
        values[key] = value.get<std::string>();
    }
    return values;
}

}  // namespace

Response UserHandler::Login(Call& call) {
    auto body = call.body_object();
    // Malformed JSON and wrongly typed fields both answer 400 with the parser's or reader's
    // message, before any credential is checked.
    if (!body) return JSONError(400, "Invalid JSON payload: " + body.error().message);
    MemberReader reader(*body);
    std::string username = reader.text("username");
    std::string password = reader.text("password");
    if (reader.error()) return JSONError(400, "Invalid JSON payload: " + reader.error()->message);

    usecase::LoginAttempt attempt{std::move(username), std::move(password), GetClientIP(call.request)};
    auto user = login_->Login(call.ctx, attempt);
    // JSONErrorFor receives 401 as the status for this failure.
    if (!user) return JSONErrorFor(user.error(), 401);

    if (user->Role == "student") {
        // When the settings cannot be read the check is skipped rather than
        // locking every student out on exam day.
        if (auto settings = settings_->GetSettings(call.ctx)) {
            // Only students face the LAN check, and only after their password was accepted; a
            // refusal answers 403 and no credential is issued.
            if (auto admitted = CheckLANRestriction(call.request, *settings); !admitted)
                return JSONError(403, admitted.error().message);
        }
    }

    // The credential is issued only after every check passed; failing to issue it answers 500.
    auto token = auth_->IssueCredential(call.ctx, user->ID);
    if (!token) return JSONError(500, "Gagal membuat sesi login: " + token.error().message);

    ordered_json answer = Success("Login berhasil");
    answer["data"] = login_data(*user);
    Response w = JSONResponse(200, answer);
    // The login lifetime in whole seconds for Max-Age, truncated by duration_cast; a lifetime of
    // two hours gives 7200.
    auto max_age = std::chrono::duration_cast<std::chrono::seconds>(usecase::kLoginLifetime).count();
    w.headers.add("Set-Cookie", session_cookie(*token, max_age));
    // no-store keeps this answer, which carries the profile and sets the cookie, out of caches.
    w.headers.set("Cache-Control", "no-store");
    return w;
}

Response UserHandler::Logout(Call& call) {
    // A failure to revoke answers 500 and leaves the cookie untouched; the cookie is cleared only
    // after revocation succeeded.
    if (auto revoked = auth_->Revoke(call.ctx, CredentialFrom(call.request)); !revoked)
        return JSONError(500, "Gagal mengakhiri sesi login: " + revoked.error().message);
    Response w = JSONResponse(200, Success("Logout berhasil"));
    w.headers.add("Set-Cookie", session_cookie("", 0));
    return w;
}

Response UserHandler::GetSettings(Call& call) {
    auto settings = settings_->GetSettings(call.ctx);
    if (!settings) return JSONError(500, settings.error().message);
    auto& values = *settings;
    // A logo that is empty or only whitespace is replaced by the default, so the answer always
    // names a logo.
    if (text::trim(values["app_logo"]).empty()) values["app_logo"] = kDefaultAppLogo;
    // The version always comes from the build, overriding any stored app_version.
    values["app_version"] = config::kBuiltInVersion;
    // Not stored: how this server is reached. Browsers allow the webcam only
    // over HTTPS (or on the server's own machine).
    values["tls_enabled"] = https_ ? "1" : "0";

    ordered_json answer = Success("");
    answer["data"] = json(values);  // a map: members in key order
    return JSONResponse(200, answer);
}

Response UserHandler::UpdateSettings(Call& call) {
    auto values = decode_settings(call);
    if (!values) return JSONError(400, "Invalid JSON: " + values.error().message);
    if (auto stored = settings_->UpdateSettings(call.ctx, *values); !stored)
        return JSONError(500, stored.error().message);

    ordered_json answer = Success("Pengaturan sistem berhasil diperbarui");
    // The body was parsed already in decode_settings; a null body echoes null, an object echoes
    // the values as decoded.
    answer["data"] = call.body_json()->is_null() ? json(nullptr) : json(*values);
    return JSONResponse(200, answer);
}

Response UserHandler::ListRegionalOfficers(Call& call) {
    auto officers = users_->ListRegionalOfficers(call.ctx);
    if (!officers) return JSONError(500, officers.error().message);
    ordered_json answer = Success("");
    answer["total"] = officers->size();
    answer["data"] = users_json(*officers);
    return JSONResponse(200, answer);
}

Response UserHandler::CreateRegionalOfficer(Call& call) {
    auto officer = decode_officer(call);
    if (!officer) return JSONError(400, "Invalid payload: " + officer.error().message);
    if (auto created = users_->CreateRegionalOfficer(call.ctx, *officer); !created)
        return JSONErrorFor(created.error(), 400);
    ordered_json answer = Success("Akun pengawas wilayah berhasil dibuat");
    // The answer shows the officer as decoded from the body, formatted by user_json.
    answer["data"] = user_json(*officer);
    return JSONResponse(201, answer);
}

Response UserHandler::DeleteRegionalOfficer(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidOfficerID);
    if (auto deleted = users_->DeleteRegionalOfficer(call.ctx, *id); !deleted)
        return JSONError(500, deleted.error().message);
    return JSONResponse(200, Success("Akun pengawas wilayah berhasil dihapus"));
}

Response UserHandler::ResetRegionalOfficerPassword(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidOfficerID);
    // The password is the body's password member, or empty when the body lacks it.
    if (auto reset = users_->ResetRegionalOfficerPassword(call.ctx, *id, BodyTextOrEmpty(call, "password")); !reset)
        return JSONErrorFor(reset.error(), 500);
    return JSONResponse(200, Success("Password akun pengawas berhasil diperbarui"));
}

Response UserHandler::ListAdminUsers(Call& call) {
    auto admins = users_->ListAdminUsers(call.ctx);
    if (!admins) return JSONError(500, admins.error().message);
    ordered_json answer = Success("");
    answer["data"] = users_json(*admins);
    return JSONResponse(200, answer);
}

Response UserHandler::ChangeAdminPassword(Call& call) {
    auto change = decode_admin_password_change(call);
    // Any decoding failure answers 400 with a fixed message, without the reader's detail.
    if (!change) return JSONError(400, "Invalid JSON payload");
    if (change->id == 0) {
        // No id: the first administrator, the one the portal's own page means.
        auto admins = users_->ListAdminUsers(call.ctx);
        // A failed listing and an empty one both answer 404.
        if (!admins || admins->empty()) return JSONError(404, "Akun admin tidak ditemukan");
        change->id = admins->front().ID;
    }
    // The login making the change stays; the account's other logins end.
    change->kept_login_hash = crypto::sha256_hex(CredentialFrom(call.request));
    if (auto changed = users_->ChangeAdminPassword(call.ctx, *change); !changed) return JSONErrorFor(changed.error(), 400);
    return JSONResponse(200, Success("Password admin berhasil diperbarui. Silakan gunakan password baru ini saat masuk ke sistem."));
}

}  // namespace taruvo::http
