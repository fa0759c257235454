/*
 * A failure opens an outage unless one is already open; the next success closes it, counts it and
 * keeps it if it is among the first twenty or is the longest.
 */
#include "outage.hpp"

namespace taruvo::loadsim {

void OutageClock::record(bool succeeded, Time at) {
    if (!succeeded) {
        if (!began_) began_ = at;
        return;
    }
    if (!began_) return;
    Span span{*began_, at};
    began_.reset();
    ++outages_;
    if (first_.size() < kShownOutages) first_.push_back(span);
    if (!longest_ || span.length() > longest_->length()) longest_ = span;
}

}  // namespace taruvo::loadsim
