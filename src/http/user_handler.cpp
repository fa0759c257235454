#include "http/user_handler.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/json.hpp"
#include "common/strings.hpp"
#include "config/config.hpp"
#include "http/access.hpp"
#include "http/envelope.hpp"
#include "http/lan_helper.hpp"

namespace taruvo::http {

namespace {

constexpr const char* kDefaultLogo = "/images/kelvane-logo.png";

std::string session_cookie(const std::string& token, long long max_age) {
    return fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly; SameSite=Strict", kSessionCookie, token, max_age);
}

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

// A wrong name or password is 401; a wait after repeated failures (429) and
// a full password-check pool (503) tell the client when to try again.
Response login_refused(const Error& error) {
    int status = 401;
    if (error.kind == ErrorKind::TooManyRequests) status = 429;
    if (error.kind == ErrorKind::Unavailable) status = 503;
    Response w = JSONError(status, error.message);
    if (status != 401) w.headers.set("Retry-After", std::to_string(std::max<long long>(1, error.retry_after.count())));
    return w;
}

// A JSON object (or null) whose members are all texts.
Result<repository::SettingsMap> decode_settings(const Call& call) {
    auto object = call.body_object();
    if (!object) return fail(object.error());
    repository::SettingsMap values;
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
    if (!body) return JSONError(400, "Invalid JSON payload: " + body.error().message);
    MemberReader reader(*body);
    std::string username = reader.text("username");
    std::string password = reader.text("password");
    if (reader.error()) return JSONError(400, "Invalid JSON payload: " + reader.error()->message);

    usecase::LoginAttempt attempt{std::move(username), std::move(password), GetClientIP(call.request)};
    auto user = login_->Login(call.ctx, attempt);
    if (!user) return login_refused(user.error());

    if (user->Role == "student") {
        // When the settings cannot be read the check is skipped rather than
        // locking every student out on exam day.
        if (auto settings = settings_->GetSettings(call.ctx)) {
            if (auto admitted = CheckLANRestriction(call.request, *settings); !admitted)
                return JSONError(403, admitted.error().message);
        }
    }

    auto token = auth_->IssueCredential(call.ctx, user->ID);
    if (!token) return JSONError(500, "Gagal membuat sesi login: " + token.error().message);

    ordered_json answer = Success("Login berhasil");
    answer["data"] = login_data(*user);
    Response w = JSONResponse(200, answer);
    auto max_age = std::chrono::duration_cast<std::chrono::seconds>(usecase::kLoginLifetime).count();
    w.headers.add("Set-Cookie", session_cookie(*token, max_age));
    w.headers.set("Cache-Control", "no-store");
    return w;
}

Response UserHandler::Logout(Call& call) {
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
    if (text::trim(values["app_logo"]).empty()) values["app_logo"] = kDefaultLogo;
    values["app_version"] = config::kBuiltInVersion;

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
    answer["data"] = call.body_json()->is_null() ? json(nullptr) : json(*values);
    return JSONResponse(200, answer);
}

}  // namespace taruvo::http
