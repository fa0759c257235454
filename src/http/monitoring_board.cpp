/*
 * Get serves a kept rendering or starts a new one under one mutex. render_list runs the caller's
 * render with the mutex released and then publishes the result. One background thread drains
 * queued refreshes through the same render_list. A list's rendering flag keeps a second thread
 * from rendering it at once, and rendered_ wakes the askers waiting on it.
 */
#include "http/monitoring_board.hpp"

#include <algorithm>

#include "http/compression.hpp"
#include "http/envelope.hpp"

namespace taruvo::http {

namespace {

uint64_t fingerprint(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The plain answer, as the handler always wrote it: the envelope with
// "total" and "data", an empty list being null. Notes where each row sits.
std::shared_ptr<MonitoringRendering> make_rendering(std::vector<MonitoringRow> rows) {
    auto r = std::make_shared<MonitoringRendering>();
    r->made = MonitoringBoard::Clock::now();
    ordered_json head = Success("");
    head["total"] = rows.size();
    // A null data makes the serialised envelope end in the five characters "null}", which the
    // non-empty branch replaces with the row array.
    head["data"] = nullptr;
    std::string text = to_json_text(head);
    if (rows.empty()) {
        r->body = text + "\n";
    } else {
        size_t size = text.size() + rows.size() + 2;
        for (const auto& row : rows) size += row.text.size();
        r->body.reserve(size);
        r->body.append(text, 0, text.size() - 5);  // up to "null}"
        r->body.push_back('[');
        r->lines.reserve(rows.size());
        r->fingerprints.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) r->body.push_back(',');
            // The offset is taken before appending, so it points at the row's first byte; with a
            // 30-byte body after '[' and rows of 10 and 20 bytes, the second starts at 30+10+1=41.
            r->lines.push_back({rows[i].session_id, r->body.size(), rows[i].text.size()});
            r->fingerprints.push_back(fingerprint(rows[i].text));
            r->body.append(rows[i].text);
        }
        r->body.append("]}\n");
    }
    // The level the answer writer uses for every other JSON answer.
    if (r->body.size() >= kGzipMinimumSize) r->gzip = GzipCompress(r->body, 1);
    return r;
}

}  // namespace

MonitoringBoard::MonitoringBoard() : renderer_([this] { render_in_background(); }) {}

// stopping_ is set under the mutex so the wait predicate cannot miss it; join waits out a
// rendering in progress, since stopping_ is checked only between renderings.
MonitoringBoard::~MonitoringBoard() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    background_work_.notify_all();
    renderer_.join();
}

// Large enough to share and not overtaken by a proctor's action.
bool MonitoringBoard::shareable(const MonitoringRendering& r) const {
    return r.lines.size() >= kShareFromRows && r.actions_seen == proctor_actions_;
}

Result<std::shared_ptr<const MonitoringRendering>> MonitoringBoard::Get(const Key& key, const Context& ctx,
                                                                        const Render& render) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Looked up again on every pass because, while this thread waits, drop_unasked may erase
        // the list; operator[] then recreates it.
        List& list = lists_[key];
        list.last_asked = ++asks_;
        const auto now = Clock::now();
        list.last_asked_at = now;
        const auto& latest = list.latest;
        const bool usable = latest && shareable(*latest);
        // A shareable rendering made 2 s ago with no rendering under way is served and queued for
        // the board's thread; at 4 s it is served only if a rendering is already under way, else
        // this thread renders.
        if (usable && now - latest->made < kShareFor) return latest;
        if (usable && (list.rendering || now - latest->made < kServeStaleFor)) {
            // A little old: served as it is, while the next one is made
            // (already, or from now on by the board's thread), so proctors
            // never queue up on request threads behind one rendering.
            if (!list.rendering) {
                list.rendering = true;
                background_.emplace_back(key, render);
                background_work_.notify_one();
            }
            return latest;
        }
        if (!list.rendering) break;
        rendered_.wait(lock);
    }
    lists_[key].rendering = true;
    return render_list(lock, key, ctx, render);
}

Result<std::shared_ptr<const MonitoringRendering>> MonitoringBoard::render_list(std::unique_lock<std::mutex>& lock,
                                                                                const Key& key, const Context& ctx,
                                                                                const Render& render) {
    // Read before unlocking, so an action that arrives during the rendering leaves the result
    // unshareable.
    const uint64_t actions = proctor_actions_;
    lock.unlock();

    Result<std::vector<MonitoringRow>> rows = fail(Error::internal("monitoring list not rendered"));
    std::shared_ptr<MonitoringRendering> made;
    // Exceptions from render or make_rendering become an error result.
    try {
        rows = render(ctx);
        if (rows) made = make_rendering(std::move(*rows));
    } catch (const std::exception& e) {
        rows = fail(Error::internal(std::string("failed to render monitoring list: ") + e.what()));
    }

    lock.lock();
    List& list = lists_[key];
    // Cleared and waiters notified before the failure return, so a failed rendering never leaves
    // the list marked as rendering.
    list.rendering = false;
    rendered_.notify_all();
    if (!made) return fail(rows ? Error::internal("failed to render monitoring list") : rows.error());
    made->generation = next_generation_++;
    made->actions_seen = actions;
    list.latest = made;
    remember(list, *made);
    drop_unasked(Clock::now());
    return std::shared_ptr<const MonitoringRendering>(made);
}

void MonitoringBoard::render_in_background() {
    std::unique_lock lock(mutex_);
    for (;;) {
        background_work_.wait(lock, [&] { return stopping_ || !background_.empty(); });
        if (stopping_) return;  // what is still queued is never served
        auto [key, render] = std::move(background_.front());
        background_.pop_front();
        // A failure leaves the older rendering in place; the next ask past
        // kServeStaleFor renders on its own thread and sees the error.
        (void)render_list(lock, key, Context(kBackgroundDeadline), render);
    }
}

void MonitoringBoard::remember(List& list, const MonitoringRendering& r) {
    auto kept = std::make_shared<Fingerprints>();
    kept->generation = r.generation;
    kept->rows.reserve(r.lines.size());
    for (size_t i = 0; i < r.lines.size(); ++i) kept->rows.emplace_back(r.lines[i].session_id, r.fingerprints[i]);
    // Sorted by session id, then fingerprint, so ChangesSince can binary-search a row's old
    // fingerprint.
    std::sort(kept->rows.begin(), kept->rows.end());
    list.history.push_back(std::move(kept));
    while (list.history.size() > kGenerationsKept) list.history.pop_front();
}

void MonitoringBoard::drop_unasked(Clock::time_point now) {
    for (auto it = lists_.begin(); it != lists_.end();) {
        // A list being rendered is never dropped, by age or by count; if every surplus list is
        // rendering, the count stays above kListsKept.
        if (!it->second.rendering && now - it->second.last_asked_at > kDropUnaskedAfter)
            it = lists_.erase(it);
        else
            ++it;
    }
    while (lists_.size() > kListsKept) {
        auto oldest = lists_.end();
        for (auto it = lists_.begin(); it != lists_.end(); ++it)
            if (!it->second.rendering && (oldest == lists_.end() || it->second.last_asked < oldest->second.last_asked))
                oldest = it;
        if (oldest == lists_.end()) return;
        lists_.erase(oldest);
    }
}

MonitoringChanges MonitoringBoard::ChangesSince(const Key& key, uint64_t since, const MonitoringRendering& now) {
    std::shared_ptr<const Fingerprints> seen;
    {
        std::lock_guard lock(mutex_);
        if (auto it = lists_.find(key); it != lists_.end())
            for (const auto& kept : it->second.history)
                if (kept->generation == since) seen = kept;
    }
    MonitoringChanges changes;
    // An unknown generation, including 0 or one pushed out of the history, returns every line as
    // changed, with removed left empty.
    if (!seen) {
        changes.full = true;
        for (const auto& line : now.lines) changes.lines.push_back(&line);
        return changes;
    }
    std::vector<std::pair<int64_t, uint64_t>> current;
    current.reserve(now.lines.size());
    for (size_t i = 0; i < now.lines.size(); ++i) {
        const MonitoringLine& line = now.lines[i];
        auto at = std::lower_bound(seen->rows.begin(), seen->rows.end(), std::make_pair(line.session_id, uint64_t{0}));
        bool same = at != seen->rows.end() && at->first == line.session_id && at->second == now.fingerprints[i];
        if (!same) changes.lines.push_back(&line);
        current.emplace_back(line.session_id, 0);
    }
    std::sort(current.begin(), current.end());
    // Old ids {3,5,8} against current {3,8,9} give removed {5}; 9 is among the changed lines.
    for (const auto& [id, print] : seen->rows) {
        auto at = std::lower_bound(current.begin(), current.end(), std::make_pair(id, uint64_t{0}));
        if (at == current.end() || at->first != id) changes.removed.push_back(id);
    }
    return changes;
}

void MonitoringBoard::NoteProctorAction() {
    std::lock_guard lock(mutex_);
    // Only the counter changes; shareable compares each rendering's actions_seen with it.
    ++proctor_actions_;
}

}  // namespace taruvo::http
