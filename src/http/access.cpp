/*
 * Decides, before a handler runs, whether a call may go on, and returns the refusal to send when
 * it may not. Check first runs CheckLogin, which authenticates at most once per call and matches
 * the route's access bits against the bit of the user's role. Students then have every username,
 * class name and session id found in the path, query, form or JSON body compared with their own
 * account. Restricted officers get their own region written into the query and, for session
 * actions, the session's region checked; staff pass on the role test alone.
 */
#include "http/access.hpp"

#include "common/json.hpp"
#include "common/log.hpp"
#include "common/strings.hpp"
#include "http/envelope.hpp"
#include "http/multipart.hpp"

namespace taruvo::http {

namespace {

constexpr const char* kNotLoggedIn = "Sesi login tidak ditemukan atau sudah berakhir. Silakan login kembali.";
constexpr const char* kWrongRole = "Akses ditolak: akun Anda tidak berhak membuka fitur ini.";
constexpr const char* kNotYourSession = "Akses ditolak: sesi ujian ini bukan milik Anda.";
constexpr const char* kNotYourData =
    "Akses ditolak: data siswa pada permintaan tidak sesuai dengan akun yang sedang login.";
constexpr const char* kOutsideRegion = "Akses ditolak: sesi ujian ini berada di luar wilayah Anda.";
constexpr const char* kCheckFailed = "Gagal memeriksa hak akses: ";

// Maps a role to one access bit, testing student first, then staff, then officer; an unknown role
// gets 0, which no route's bits match, so CheckLogin refuses it with 403 unless the route is
// public.
unsigned access_of_role(const std::string& role) {
    if (role == "student") return kStudent;
    if (repository::IsStaffRole(role)) return kStaff;
    if (repository::IsOfficerRole(role)) return kOfficer;
    return 0;
}

// Splits the Cookie header on ';', trims each piece and returns what follows the first '=' of the
// first piece whose name matches exactly, case included: "a=1; taruvo_session=xyz" gives "xyz". No
// match gives an empty string.
std::string cookie_value(std::string_view header, std::string_view name) {
    for (const std::string& part : text::split(header, ';')) {
        std::string_view item = text::trim_view(part);
        size_t eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == name) return std::string(item.substr(eq + 1));
    }
    return {};
}

// A member of the body that names a student or a session, as text; numbers
// are read too, because that is how session ids travel.
std::optional<std::string> body_member(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // Integers become plain decimal text, so a session id sent as 42 is checked as "42"; other
    // numbers keep their JSON spelling, and booleans, arrays and objects are not read at all.
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_number()) return it->dump();
    return std::nullopt;
}

}  // namespace

// The cookie wins; an empty cookie value falls through to Authorization. The scheme matches in any
// case and the token is trimmed, so "bearer  abc " yields "abc", while a bare "Bearer " trims to
// six characters and yields empty.
std::string CredentialFrom(const Request& request) {
    if (auto cookies = request.headers.get("Cookie")) {
        std::string token = cookie_value(*cookies, kSessionCookie);
        if (!token.empty()) return token;
    }
    if (auto authorization = request.headers.get("Authorization")) {
        std::string_view value = text::trim_view(*authorization);
        if (value.size() > 7 && text::iequals(value.substr(0, 7), "Bearer ")) return text::trim(value.substr(7));
    }
    return {};
}

bool IsUnrestrictedOfficer(const std::string& cabang) {
    // Trimmed and lower-cased first, so " Semua Cabang " counts as unrestricted through its
    // "semua", and so does an empty region.
    std::string region = text::to_lower(text::trim(cabang));
    // The province's coordinator is bound to the province itself, which
    // holds every region.
    return region.empty() || region.find("semua") != std::string::npos ||
           region.find("korwil") != std::string::npos || region == "pusat" || rules::IsProvinceRegion(region);
}

AccessGuard::AccessGuard(std::shared_ptr<usecase::AuthUsecase> auth,
                         std::shared_ptr<repository::ExamRepository> exams)
    : auth_(std::move(auth)), exams_(std::move(exams)) {}

std::optional<Response> AccessGuard::Check(Call& call, unsigned access, Guard guard) const {
    if (access & kPublic) return std::nullopt;
    // CheckLogin may already have run on the headers; with call.user set it skips authentication
    // and only repeats the role test.
    if (auto refusal = CheckLogin(call, access)) return refusal;
    unsigned role_access = access_of_role(call.user->Role);
    if (role_access == kStudent) return check_student(call);
    if (role_access == kOfficer) return check_officer(call, guard);
    return std::nullopt;
}

std::optional<Response> AccessGuard::CheckLogin(Call& call, unsigned access) const {
    if (access & kPublic) return std::nullopt;
    if (!call.user) {
        if (auto refusal = authenticate(call)) return refusal;
    }
    if ((access & access_of_role(call.user->Role)) == 0) return JSONError(403, kWrongRole);
    return std::nullopt;
}

std::optional<Response> AccessGuard::authenticate(Call& call) const {
    // Checked on the headers already, while the body was still to come.
    if (call.request.checked_user) {
        call.user = *call.request.checked_user;
        return std::nullopt;
    }
    std::string token = CredentialFrom(call.request);
    // A missing credential and an Unauthorized lookup both give 401; a lookup failing for any
    // other reason is a 500 with its message, so it is not shown as a missing login.
    if (token.empty()) return JSONError(401, kNotLoggedIn);
    auto user = auth_->Authenticate(call.ctx, token);
    if (!user) {
        if (user.error().kind == ErrorKind::Unauthorized) return JSONError(401, kNotLoggedIn);
        return JSONError(500, kCheckFailed + user.error().message);
    }
    call.user = std::move(*user);
    return std::nullopt;
}

std::optional<Response> AccessGuard::check_student(Call& call) const {
    const repository::User& me = *call.user;

    std::vector<std::string> session_ids;
    std::vector<std::string> usernames;
    std::vector<std::string> classes;
    if (!call.path_id.empty()) session_ids.push_back(call.path_id);
    if (call.query.has("session_id")) session_ids.push_back(call.query.get("session_id"));
    if (call.query.has("username")) usernames.push_back(call.query.get("username"));
    if (call.query.has("class_name")) classes.push_back(call.query.get("class_name"));
    // Forms carry their fields as parts (the webcam snapshot upload). The
    // same reading of the content type and the same parse as the handler's,
    // so no spelling of the header can show the handler fields unchecked.
    if (call.body_is_form()) {
        if (const auto& form = call.form()) {
            if (auto v = form->Value("session_id")) session_ids.push_back(*v);
            if (auto v = form->Value("username")) usernames.push_back(*v);
        }
    }
    // A body that is not a JSON object is the handler's to refuse.
    if (const auto& body = call.body_json(); body && body->is_object()) {
        if (auto v = body_member(*body, "session_id")) session_ids.push_back(*v);
        if (auto v = body_member(*body, "username")) usernames.push_back(*v);
        if (auto v = body_member(*body, "class_name")) classes.push_back(*v);
    }

    // Name checks run before any session lookup, so a foreign username or class is refused without
    // touching the repository. Values empty after trimming are ignored; class names use the
    // Unicode-aware comparison against the account's trimmed class.
    for (const std::string& name : usernames) {
        std::string trimmed = text::trim(name);
        if (!trimmed.empty() && !text::iequals(trimmed, me.Username)) return JSONError(403, kNotYourData);
    }
    for (const std::string& class_name : classes) {
        std::string trimmed = text::trim(class_name);
        if (!trimmed.empty() && !text::unicode_iequals(trimmed, text::trim(me.ClassName))) return JSONError(403, kNotYourData);
    }
    for (const std::string& raw_id : session_ids) {
        // Ids that are not numbers are the handler's to refuse; an id of no
        // session touches nothing and is the handler's to report.
        auto id = ParsePositiveID(text::trim(raw_id));
        if (!id) continue;
        auto owner = exams_->GetSessionOwner(call.ctx, *id);
        if (!owner) {
            if (owner.error().kind == ErrorKind::NotFound) continue;
            return JSONError(500, kCheckFailed + owner.error().message);
        }
        // Every id naming an existing session must belong to this student; one foreign id among
        // several refuses the whole call.
        if (owner->UserID != me.ID) return JSONError(403, kNotYourSession);
    }
    return std::nullopt;
}

std::optional<Response> AccessGuard::check_officer(Call& call, Guard guard) const {
    const repository::User& me = *call.user;
    // Unrestricted officers leave the query as sent, so any cabang the client chose stays in
    // force.
    if (IsUnrestrictedOfficer(me.Cabang)) return std::nullopt;

    // Overwrites any cabang the client sent, so handlers filtering by it see only the officer's
    // own region.
    call.query.set("cabang", me.Cabang);
    if (guard == Guard::OfficerSessionAction) {
        auto id = call.id();
        if (!id) return std::nullopt;  // the handler answers a bad id
        // Only routes marked OfficerSessionAction pay for this lookup; a failed lookup is a 500, a
        // session outside the region a 403.
        auto inside = exams_->SessionInRegion(call.ctx, *id, me.Cabang);
        if (!inside) return JSONError(500, kCheckFailed + inside.error().message);
        if (!*inside) return JSONError(403, kOutsideRegion);
    }
    return std::nullopt;
}

}  // namespace taruvo::http
