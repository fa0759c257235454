// The proctors' side of ExamHandler: monitoring, violations, actions on
// sessions and webcam snapshots; and the regional overview of UserHandler.
#include <sodium.h>

#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "common/json_object_text.hpp"
#include "common/strings.hpp"
#include "common/uploads.hpp"
#include "http/compression.hpp"
#include "http/envelope.hpp"
#include "http/exam_handler.hpp"
#include "http/json_lists.hpp"
#include "http/multipart.hpp"
#include "http/user_handler.hpp"

namespace taruvo::http {

namespace {

// Shared by every route that takes a session id from the path or the body and finds it missing or
// not positive.
constexpr const char* kInvalidSessionID = "Session ID tidak valid";
// The lock threshold RecordViolation uses when the max_violations setting is absent, not a whole
// decimal number, or not above zero.
constexpr int kDefaultMaxViolations = 5;

// One row of the monitoring list, written directly: the list is rendered
// for thousands of sessions every second or so while proctors watch.
std::string monitoring_row_text(const repository::MonitoringSessionItem& m) {
    // Reserving 512 bytes lets a row up to that size be built without the string regrowing; row
    // writes into text, which is returned once row.close() has run.
    std::string text;
    text.reserve(512);
    JsonObjectText row(text);
    row.integer("session_id", m.SessionID);
    row.integer("exam_id", m.ExamID);
    row.integer("user_id", m.UserID);
    row.text("username", m.Username);
    row.text("full_name", m.FullName);
    row.text("class_name", m.ClassName);
    row.text("school", m.School);
    row.text("cabang", m.Cabang);
    row.text("exam_title", m.ExamTitle);
    row.text("status", m.Status);
    row.text("start_time", format_rfc3339(m.StartTime));
    row.integer("duration_minutes", m.DurationMinutes);
    row.integer("extra_time_minutes", m.ExtraTimeMinutes);
    row.text("broadcast_message", m.BroadcastMessage);
    row.integer("answered_count", m.AnsweredCount);
    row.integer("total_questions", m.TotalQuestions);
    row.integer("violations_count", m.ViolationsCount);
    row.text("ip_address", m.IPAddress);
    row.number("total_score", m.TotalScore);
    // The three latest_* members are left out entirely when empty instead of being written as
    // empty strings, so a client finds them only when the repository filled them.
    if (!m.LatestSnapshotURL.empty()) row.text("latest_snapshot_url", m.LatestSnapshotURL);
    if (!m.LatestViolationType.empty()) row.text("latest_violation_type", m.LatestViolationType);
    if (!m.LatestViolationDetails.empty()) row.text("latest_violation_details", m.LatestViolationDetails);
    row.close();
    return text;
}

// Each audit row, with its creation time written as RFC 3339 text like the other times in this
// file.
ordered_json violation_json(const repository::ViolationAuditItem& v) {
    ordered_json out;
    out["id"] = v.ID;
    out["session_id"] = v.SessionID;
    out["user_id"] = v.UserID;
    out["username"] = v.Username;
    out["full_name"] = v.FullName;
    out["class_name"] = v.ClassName;
    out["school"] = v.School;
    out["cabang"] = v.Cabang;
    out["exam_title"] = v.ExamTitle;
    out["violation_type"] = v.ViolationType;
    out["details"] = v.Details;
    out["created_at"] = format_rfc3339(v.CreatedAt);
    return out;
}

ordered_json snapshot_json(const repository::SessionSnapshot& s) {
    ordered_json out;
    out["id"] = s.ID;
    out["session_id"] = s.SessionID;
    out["snapshot_url"] = s.SnapshotURL;
    out["event_type"] = s.EventType;
    out["created_at"] = format_rfc3339(s.CreatedAt);
    return out;
}

// Integers of a JSON list member; nullopt when it is not such a list.
std::optional<std::vector<int64_t>> id_list(const json& body, const char* key) {
    // A missing or null member yields an empty list rather than nullopt, so callers that need at
    // least one id check empty() themselves; a non-array, or any element that is not an integer
    // (2.5 or "2"), makes the whole result nullopt.
    std::vector<int64_t> ids;
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return ids;
    if (!it->is_array()) return std::nullopt;
    for (const auto& v : *it) {
        if (!v.is_number_integer()) return std::nullopt;
        ids.push_back(v.get<int64_t>());
    }
    return ids;
}

// Only letters, digits, "_" and "-" may reach a file name.
std::string safe_for_file_name(const std::string& text) {
    std::string out = text;
    // Every byte outside ASCII letters, digits, underscore and hyphen becomes an underscore, so
    // "a/../b" turns into "a____b" and cannot leave the folder; the 0x80 test keeps the name ASCII
    // even if isalnum accepts high bytes in the current locale.
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80)
            if (c != '_' && c != '-') c = '_';
    return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
    size_t comma = text.find(',');
    if (comma != std::string_view::npos) text.remove_prefix(comma + 1);  // a data-URL header
    // The buffer allows 3 bytes per 4 characters plus slack, e.g. 8 characters give 9 bytes for at
    // most 6 decoded; the length sodium reports then trims it, and "\r\n" lets line breaks in the
    // text be skipped.
    std::string out(text.size() * 3 / 4 + 3, '\0');
    size_t length = 0;
    // Any decoding failure reported by sodium makes the whole image invalid rather than partly
    // decoded.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

constexpr const char* kInvalidCursor = "Parameter since tidak valid";

// A cursor is a generation number: decimal, 0 for "everything".
std::optional<uint64_t> parse_cursor(std::string_view text) {
    // Rejects the empty string, signs, trailing characters and values beyond uint64_t: "12" gives
    // 12, while "12a", "-1" and "" give nullopt.
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The shared plain answer, already compressed when the client takes gzip.
Response shared_monitoring_reply(const Request& request, const MonitoringRendering& r) {
    Response w;
    w.status = 200;
    w.headers.set("Content-Type", "application/json");
    // The gzip body is used only when the rendering produced one and the request accepts gzip;
    // Vary tells caches that the body depends on Accept-Encoding. Both bodies come ready from the
    // rendering, not built per request.
    if (!r.gzip.empty() && AcceptsGzip(request)) {
        w.body = r.gzip;
        w.headers.set("Content-Encoding", "gzip");
        w.headers.set("Vary", "Accept-Encoding");
    } else {
        w.body = r.body;
    }
    return w;
}

// The answer to a poll with a cursor: the rows changed since, the ids that
// left the list, and the cursor for the next poll.
Response monitoring_changes_reply(const MonitoringRendering& r, const MonitoringChanges& changes) {
    // total counts every row of the rendering, not only the changed rows sent, and cursor is the
    // rendering's generation, which the client sends back as since on its next poll.
    ordered_json head = Success("");
    head["total"] = r.lines.size();
    head["cursor"] = r.generation;
    head["full"] = changes.full;
    head["removed"] = changes.removed;
    // data is set last and to null so the dumped text ends in "null}": cutting five characters
    // leaves ..."data": and the rows are spliced in as a raw array, giving
    // {"total":2,...,"data":[{row},{row}]}. This needs to_json_text to write compact text with no
    // spaces after the value.
    head["data"] = nullptr;
    std::string text = to_json_text(head);
    text.resize(text.size() - 5);  // up to "null}"
    text.push_back('[');
    for (size_t i = 0; i < changes.lines.size(); ++i) {
        if (i > 0) text.push_back(',');
        // Rows are appended as their stored JSON text and are never parsed again.
        text.append(r.text_of(*changes.lines[i]));
    }
    text.append("]}");
    return RawJSONResponse(200, std::move(text));
}

}  // namespace

Response ExamHandler::RecordViolation(Call& call) {
    auto body = call.body_object();
    if (!body) return JSONError(400, "Invalid JSON payload: " + body.error().message);
    MemberReader r(*body);
    int64_t session_id = r.integer("session_id");
    std::string type = r.text("violation_type");
    std::string details = r.text("details");
    if (r.error()) return JSONError(400, "Invalid JSON payload: " + r.error()->message);
    if (session_id <= 0) return JSONError(400, kInvalidSessionID);

    // The repository records the violation and returns a count, which is compared with the
    // threshold below.
    auto count = exams_->RecordViolation(call.ctx, session_id, type, details);
    if (!count) return JSONError(400, count.error().message);

    // The setting must be a whole positive decimal: "3" sets 3, while "3x", "0" or "-2" keep the
    // default of 5.
    int threshold = kDefaultMaxViolations;
    if (auto settings = settings_->GetSettings(call.ctx)) {
        if (auto it = settings->find("max_violations"); it != settings->end()) {
            int value = 0;
            auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
            if (ec == std::errc() && end == it->second.data() + it->second.size() && value > 0) threshold = value;
        }
    }
    // With a threshold of 3, the third violation and every later one call LockSession;
    // limit_exceeded and is_locked in the answer are both this same flag.
    bool reached = *count >= threshold;
    if (reached) (void)exams_->LockSession(call.ctx, session_id);

    ordered_json answer = Success("Pelanggaran dicatat");
    answer["total_violations"] = *count;
    answer["max_allowed"] = threshold;
    answer["limit_exceeded"] = reached;
    answer["is_locked"] = reached;
    return JSONResponse(200, answer);
}

Response ExamHandler::GetMonitoring(Call& call) {
    // The region after the access rules: an officer's own region is forced
    // into the query, so it is part of the key and never shared across regions.
    const MonitoringBoard::Key key{ExamIDQuery(call), call.query.get("cabang")};
    // An absent since asks for the whole list; a present but unparsable one, even after trimming,
    // is a 400 instead of falling back to the whole list.
    std::optional<uint64_t> since;
    if (call.query.has("since")) {
        since = parse_cursor(text::trim(call.query.get("since")));
        if (!since) return JSONError(400, kInvalidCursor);
    }
    // The rows may be made after this request is answered (see
    // MonitoringBoard), so the rendering holds its own copies.
    auto rendering = monitoring_.Get(key, call.ctx, [exams = exams_, key](const Context& ctx) -> Result<std::vector<MonitoringRow>> {
        // key.first is the exam id and key.second the region; each row keeps its session id beside
        // its rendered text.
        auto items = exams->GetMonitoring(ctx, key.first, key.second);
        if (!items) return fail(items.error());
        std::vector<MonitoringRow> rows;
        rows.reserve(items->size());
        for (const auto& item : *items) rows.push_back({item.SessionID, monitoring_row_text(item)});
        return rows;
    });
    // A failed build of the rows yields a 500 with the repository's message.
    if (!rendering) return JSONError(500, rendering.error().message);
    // Without a cursor the whole rendering is sent; with one, ChangesSince compares the cursor
    // with this rendering to pick the rows and removed ids to send.
    if (!since) return shared_monitoring_reply(call.request, **rendering);
    return monitoring_changes_reply(**rendering, monitoring_.ChangesSince(key, *since, **rendering));
}

Response ExamHandler::GetRecentViolations(Call& call) {
    // Uses the same exam and region filters as GetMonitoring, but reads the repository directly on
    // each call, with no shared rendering.
    auto items = exams_->GetRecentViolations(call.ctx, ExamIDQuery(call), call.query.get("cabang"));
    if (!items) return JSONError(500, items.error().message);
    ordered_json answer = Success("");
    answer["total"] = items->size();
    answer["data"] = ListOrNull(*items, violation_json);
    return JSONResponse(200, answer);
}

Response ExamHandler::ResetSession(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidSessionID);
    auto done = exams_->ResetSession(call.ctx, *id);
    // The monitoring board is told of the action before the error check, so it is noted whether or
    // not the action succeeded; every proctor action below keeps this order.
    monitoring_.NoteProctorAction();
    if (!done) return JSONError(500, done.error().message);
    return JSONResponse(200, Success("Sesi ujian siswa berhasil direset. Siswa dapat login kembali."));
}

Response ExamHandler::LockSession(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidSessionID);
    auto done = exams_->LockSession(call.ctx, *id);
    monitoring_.NoteProctorAction();
    if (!done) return JSONError(500, done.error().message);
    return JSONResponse(200, Success("Sesi ujian siswa berhasil dikunci."));
}

Response ExamHandler::UnlockSession(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidSessionID);
    auto done = exams_->UnlockSession(call.ctx, *id);
    monitoring_.NoteProctorAction();
    if (!done) return JSONError(500, done.error().message);
    return JSONResponse(200, Success("Kunci ujian siswa berhasil dibuka. Siswa dapat melanjutkan ujian."));
}

Response ExamHandler::ForceFinishSession(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidSessionID);
    auto result = exams_->ForceFinish(call.ctx, *id);
    monitoring_.NoteProctorAction();
    if (!result) return JSONError(500, result.error().message);
    ordered_json answer = Success("Sesi siswa berhasil dihentikan dan dinilai.");
    // The graded result that the forced finish returns is added to the answer under result.
    answer["result"] = ToJSON(*result);
    return JSONResponse(200, answer);
}

Response ExamHandler::ExtendTimeSession(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidSessionID);
    constexpr const char* kBadMinutes = "Jumlah menit tambahan tidak valid (harus lebih dari 0)";
    auto body = call.body_object();
    if (!body) return JSONError(400, kBadMinutes);
    MemberReader r(*body);
    int64_t minutes = r.integer("minutes");
    // A missing body, a minutes member that is not an integer, and a value of zero or below all
    // get the same 400 message.
    if (r.error() || minutes <= 0) return JSONError(400, kBadMinutes);
    auto done = exams_->ExtendTime(call.ctx, *id, minutes);
    monitoring_.NoteProctorAction();
    if (!done)
        return JSONError(done.error().kind == ErrorKind::Invalid ? 400 : 500, done.error().message);
    return JSONResponse(200, Success(fmt::format("Waktu pengerjaan berhasil ditambah {} menit.", minutes)));
}

Response ExamHandler::BatchExtendTimeSessions(Call& call) {
    constexpr const char* kBadBody = "Daftar session_ids dan minutes (> 0) wajib diisi";
    auto body = call.body_object();
    if (!body) return JSONError(400, kBadBody);
    auto ids = id_list(*body, "session_ids");
    MemberReader r(*body);
    int64_t minutes = r.integer("minutes");
    // Unlike BroadcastProctorMessage, an empty or absent session_ids list is refused here, because
    // id_list returns an empty list for a missing member.
    if (!ids || ids->empty() || r.error() || minutes <= 0) return JSONError(400, kBadBody);
    auto done = exams_->BatchExtendTime(call.ctx, *ids, minutes);
    monitoring_.NoteProctorAction();
    if (!done)
        return JSONError(done.error().kind == ErrorKind::Invalid ? 400 : 500, done.error().message);
    return JSONResponse(200, Success(fmt::format("Waktu pengerjaan {} peserta berhasil ditambah {} menit.", ids->size(), minutes)));
}

Response ExamHandler::BroadcastProctorMessage(Call& call) {
    constexpr const char* kBadBody = "Payload broadcast tidak valid";
    auto body = call.body_object();
    if (!body) return JSONError(400, kBadBody);
    auto ids = id_list(*body, "session_ids");
    MemberReader r(*body);
    int64_t exam_id = r.integer("exam_id");
    std::string message = r.text("message");
    // session_ids may be empty or absent here; only a non-list or a body error is refused, and
    // exam_id and message go to the repository as read.
    if (!ids || r.error()) return JSONError(400, kBadBody);
    auto done = exams_->BroadcastMessage(call.ctx, exam_id, *ids, message);
    monitoring_.NoteProctorAction();
    if (!done)
        return JSONError(500, done.error().message);
    return JSONResponse(200, Success("Pesan siaran berhasil dikirim ke layar peserta."));
}

Response ExamHandler::BatchSessionAction(Call& call) {
    constexpr const char* kBadBody = "Action dan session_ids wajib diisi";
    auto body = call.body_object();
    if (!body) return JSONError(400, kBadBody);
    auto ids = id_list(*body, "session_ids");
    MemberReader r(*body);
    std::string action = r.text("action");
    // action is passed to the repository as sent; only that it is not empty is checked here.
    if (!ids || ids->empty() || r.error() || action.empty()) return JSONError(400, kBadBody);
    auto done = exams_->BatchAction(call.ctx, action, *ids);
    monitoring_.NoteProctorAction();
    if (!done) return JSONError(500, done.error().message);
    return JSONResponse(200, Success(fmt::format("Aksi massal '{}' berhasil dijalankan pada {} sesi peserta.", action, ids->size())));
}

Response ExamHandler::UploadSessionSnapshot(Call& call) {
    int64_t session_id = 0;
    std::string event_type;
    std::string picture;
    // Forms by their media type in any spelling, as the access rules read
    // them; any other body is JSON.
    if (!call.body_is_form()) {
        auto body = call.body_object();
        if (!body) return JSONError(400, "Invalid JSON payload");
        MemberReader r(*body);
        session_id = r.integer("session_id");
        event_type = r.text("event_type");
        std::string encoded = r.text("image_base64");
        if (r.error()) return JSONError(400, "Invalid JSON payload");
        // The image may carry a data-URL header, which decode_base64 strips; text that decodes to
        // nothing is refused just like text that does not decode.
        auto decoded = decode_base64(encoded);
        if (!decoded || decoded->empty()) return JSONError(400, "Invalid base64 image data");
        picture = std::move(*decoded);
    } else {
        const auto& form = call.form();
        if (!form) return JSONError(400, "Gagal memproses snapshot: " + form.error().message);
        // Form values are text, so the id is trimmed and must be a positive decimal; a missing
        // field reads as empty and fails the same way.
        auto id = ParsePositiveID(text::trim(form->Value("session_id").value_or("")));
        if (!id) return JSONError(400, kInvalidSessionID);
        session_id = *id;
        event_type = form->Value("event_type").value_or("");
        const MultipartPart* file = form->File("snapshot");
        if (!file) return JSONError(400, "File 'snapshot' wajib disertakan");
        // Assigning into the string copies the part's bytes, so picture holds the image
        // independently of the form.
        picture.assign(file->data);
    }
    // An empty or missing event type is stored, and used in the file name, as periodic.
    if (event_type.empty()) event_type = "periodic";
    // On the JSON path session_id has not been checked yet, so zero or a negative id is caught
    // here.
    if (session_id <= 0 || picture.empty()) return JSONError(400, "Session ID dan gambar snapshot wajib diisi");
    // Checked before the picture touches the disk: a session that does not
    // exist, or one past its hourly bound, leaves no file behind.
    if (auto room = exams_->CheckSnapshotRoom(call.ctx, session_id); !room)
        return JSONErrorFor(room.error(), room.error().kind == ErrorKind::NotFound ? 404 : 500);

    std::filesystem::path folder = uploads_dir_ / "snapshots";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Nanoseconds since the epoch keep two pictures of one session apart, giving names such as
    // snap_42_<nanoseconds>_periodic.jpg.
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    // The event type is cleaned before it becomes part of the name, so the
    // file always lands directly in the snapshots folder.
    std::string name = fmt::format("snap_{}_{}_{}.jpg", session_id, nanos.count(), safe_for_file_name(event_type));
    // The picture is written with mode 0644; if writing fails the handler answers 500 before any
    // database row exists.
    if (auto written = uploads::WriteNewFile(folder / name, picture, 0644); !written)
        return JSONError(500, "Gagal menyimpan berkas snapshot: " + written.error().message);

    // The URL is the public path built from the same name as the file, so the stored row and the
    // file on disk stay paired.
    std::string url = "/uploads/snapshots/" + name;
    if (auto saved = exams_->SaveSessionSnapshot(call.ctx, session_id, url, event_type); !saved) {
        // A picture without its row would only fill the disk.
        std::filesystem::remove(folder / name, ec);
        // The repository's message is searched for the text FOREIGN KEY; only that case becomes
        // 404, and every other failure is a 500 wrapped with its cause.
        if (saved.error().message.find("FOREIGN KEY") != std::string::npos)
            return JSONError(404, "Sesi ujian tidak ditemukan");  // deleted meanwhile
        return JSONErrorFor(Error::wrap("Gagal mencatat snapshot ke database", saved.error()), 500);
    }
    ordered_json answer = Success("Snapshot berhasil diunggah");
    answer["url"] = url;
    return JSONResponse(200, answer);
}

Response ExamHandler::GetSessionSnapshots(Call& call) {
    auto id = call.id();
    if (!id) return JSONError(400, kInvalidSessionID);
    auto snapshots = exams_->GetSessionSnapshots(call.ctx, *id);
    if (!snapshots) return JSONError(500, snapshots.error().message);
    ordered_json answer = Success("");
    // The requested id is echoed back even when the session has no snapshots.
    answer["session_id"] = *id;
    answer["total"] = snapshots->size();
    answer["data"] = ListOrNull(*snapshots, snapshot_json);
    return JSONResponse(200, answer);
}

Response UserHandler::GetRegionalMonitoringOverview(Call& call) {
    // The region filter is passed as given in the query; attendance_rate goes through json_number
    // like the score weight of printed questions.
    auto lines = users_->GetRegionalMonitoringOverview(call.ctx, call.query.get("cabang"));
    if (!lines) return JSONError(500, lines.error().message);
    ordered_json answer = Success("");
    answer["total"] = lines->size();
    answer["data"] = ListOrNull(*lines, [](const repository::SchoolMonitoringSummary& line) {
        ordered_json out;
        out["cabang_name"] = line.CabangName;
        out["school_name"] = line.SchoolName;
        out["total_students"] = line.TotalStudents;
        out["active_students"] = line.ActiveStudents;
        out["completed_students"] = line.CompletedStudents;
        out["attendance_rate"] = json_number(line.AttendanceRate);
        return out;
    });
    return JSONResponse(200, answer);
}

}  // namespace taruvo::http
