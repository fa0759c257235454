#pragma once
// The proctors' monitoring list, rendered once and shared.
//
// Every proctor's console asks for the whole list of an exam every few
// seconds. With thousands of sessions one rendering (the query, the JSON,
// the gzip) costs hundreds of milliseconds, and twenty proctors asking
// each for their own would take most of a core. So one rendering of a list
// (an exam and a region text, after the access rules forced an officer's
// own region: a different region is a different list, never shared) is
// served to every proctor asking within a second of it.
//
// A list that is small is cheap: it is rendered afresh every time, so what a
// proctor sees of a few sessions is never late. A proctor's own action on a
// session (lock, reset, extra time, ...) invalidates every kept rendering,
// so the console shows the action on its next poll. Otherwise a rendering
// is fresh for a second; after that the next ask still gets it, at once,
// while the board's own thread makes the next one, so a proctor never waits
// for a rendering while others keep the list warm. A rendering older than
// kServeStaleFor is never served: its asker makes a new one and waits. So
// what a proctor sees is at most a few seconds behind the students (one
// second plus the time of one rendering, while proctors keep asking).
//
// Each rendering gets a generation number, unique across all lists, and
// keeps the fingerprint of every row. A proctor who passes the generation
// of the list last seen (`since`) gets only the rows whose rendered text
// changed and the ids of rows that left the list, compared with exactly the
// rendering that proctor saw, so no change is skipped. The fingerprints of
// the last renderings of each list are kept; an older or unknown
// generation is answered with the whole list.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/context.hpp"
#include "common/error.hpp"

namespace taruvo::http {

struct MonitoringRow {
    int64_t session_id = 0;
    std::string text;  // the row's JSON object, escaped as every answer is
};

// Where a row's text sits in a rendering's body.
struct MonitoringLine {
    int64_t session_id = 0;
    size_t offset = 0;
    size_t length = 0;
};

// One rendering of a list: the whole plain answer (the rows' texts are
// parts of it, so they are kept once), its gzip, and the fingerprint of
// every row.
struct MonitoringRendering {
    uint64_t generation = 0;
    std::chrono::steady_clock::time_point made{};
    uint64_t actions_seen = 0;  // the proctor-action count it was made after
    std::string body;                    // the plain answer, with its final line feed
    std::string gzip;                    // the same, compressed
    std::vector<MonitoringLine> lines;   // in list order
    std::vector<uint64_t> fingerprints;  // of each line's text, same order

    std::string_view text_of(const MonitoringLine& line) const { return std::string_view(body).substr(line.offset, line.length); }
};

// What changed since a generation a proctor saw.
struct MonitoringChanges {
    bool full = false;  // the generation was unknown: `lines` is the whole list
    std::vector<const MonitoringLine*> lines;
    std::vector<int64_t> removed;
};

class MonitoringBoard {
public:
    using Clock = std::chrono::steady_clock;
    // Makes the rows of a list. It may run on the board's own thread after
    // the request that asked has been answered, so it keeps nothing of the
    // request but what it copied.
    using Render = std::function<Result<std::vector<MonitoringRow>>(const Context&)>;
    using Key = std::pair<int64_t, std::string>;  // exam id (0: all), region text

    static constexpr Clock::duration kShareFor = std::chrono::seconds(1);
    // A rendering past kShareFor is still served, while the next is made
    // in the background, up to this age.
    static constexpr Clock::duration kServeStaleFor = std::chrono::seconds(3);
    // How long a background rendering may take before its query is stopped.
    static constexpr Clock::duration kBackgroundDeadline = std::chrono::seconds(30);
    // Lists shorter than this are rendered for every request.
    static constexpr size_t kShareFromRows = 64;
    // Fingerprint sets kept per list; at one rendering a second, about a
    // minute of cursors.
    static constexpr size_t kGenerationsKept = 64;
    // Lists kept at once; the least recently asked is dropped beyond it,
    // and a list nobody asked for this long is dropped anyway.
    static constexpr size_t kListsKept = 64;
    static constexpr Clock::duration kDropUnaskedAfter = std::chrono::minutes(2);

    MonitoringBoard();
    // Lets a background rendering finish, then stops the board's thread.
    ~MonitoringBoard();
    MonitoringBoard(const MonitoringBoard&) = delete;
    MonitoringBoard& operator=(const MonitoringBoard&) = delete;

    // The rendering for this list, shared when fresh enough. A new one is
    // made by `render` on the asking thread (with `ctx`) when there is none
    // to serve, or on the board's thread while a slightly older one is
    // served.
    Result<std::shared_ptr<const MonitoringRendering>> Get(const Key& key, const Context& ctx, const Render& render);
    // The rows of `now` that differ from generation `since` of the same list.
    MonitoringChanges ChangesSince(const Key& key, uint64_t since, const MonitoringRendering& now);
    // A proctor changed a session: no kept rendering is served again.
    void NoteProctorAction();

private:
    struct Fingerprints {
        uint64_t generation = 0;
        std::vector<std::pair<int64_t, uint64_t>> rows;  // (session id, fingerprint), sorted
    };
    struct List {
        std::shared_ptr<const MonitoringRendering> latest;
        bool rendering = false;  // a thread is making the next one
        std::deque<std::shared_ptr<const Fingerprints>> history;
        uint64_t last_asked = 0;
        Clock::time_point last_asked_at{};
    };

    bool shareable(const MonitoringRendering& r) const;
    // Makes a rendering of the list (marked as being rendered by the
    // caller) and publishes it; the lock is released meanwhile.
    Result<std::shared_ptr<const MonitoringRendering>> render_list(std::unique_lock<std::mutex>& lock, const Key& key,
                                                                   const Context& ctx, const Render& render);
    void render_in_background();
    void remember(List& list, const MonitoringRendering& r);
    void drop_unasked(Clock::time_point now);

    std::mutex mutex_;
    std::condition_variable rendered_;
    std::map<Key, List> lists_;
    uint64_t next_generation_ = 1;
    uint64_t asks_ = 0;
    uint64_t proctor_actions_ = 0;
    // Lists waiting for the board's thread, at most one entry per list.
    std::deque<std::pair<Key, Render>> background_;
    std::condition_variable background_work_;
    bool stopping_ = false;
    std::thread renderer_;  // last: started once everything above exists
};

}  // namespace taruvo::http
