#!/usr/bin/env bash
# A district's exam day on one machine: 10,000 students at the player's
# cadence and 20 proctors each polling the monitoring list of the whole exam
# every 5 seconds, on a fresh server of its own (bench/loadsim_fresh.sh),
# which reports the server's memory and open sockets as well.
#   district.sh <build dir>
# DISTRICT_STUDENTS, DISTRICT_PROCTORS, DISTRICT_RAMP, DISTRICT_DURATION,
# DISTRICT_SEED and DISTRICT_CONNECTIONS (per student: 1, or 2 as a browser
# keeps; the simulator and the server each need a descriptor per connection)
# change it.
set -euo pipefail
build_dir=${1:-build}
students=${DISTRICT_STUDENTS:-10000}
proctors=${DISTRICT_PROCTORS:-20}
ramp=${DISTRICT_RAMP:-60}
duration=${DISTRICT_DURATION:-300}
connections=${DISTRICT_CONNECTIONS:-1}
# Both processes raise their soft descriptor limit to the hard one.
ulimit -n "$(ulimit -Hn)"
echo "== district exam day: $students students ($connections connection(s) each), $proctors proctors," \
  "ramp $ramp s, $duration s; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$(dirname "$0")/loadsim_fresh.sh" "$build_dir/taruvo" "$build_dir/loadsim" --students "$students" \
  --proctors "$proctors" --ramp "$ramp" --duration "$duration" --seed "${DISTRICT_SEED:-1}" \
  --connections-per-student "$connections"
