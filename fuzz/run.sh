#!/usr/bin/env bash
# Builds the fuzz targets with clang + libFuzzer and runs each for a while.
#   fuzz/run.sh [build dir]      (default build-fuzz)
#   FUZZ_SECONDS  how long each target runs (default 60)
#   FUZZ_TARGETS  which targets (default: all of them)
# Each target links only the few sources it reads, not the server. New
# inputs go to <build dir>/corpus/<target>; an input that breaks a check
# lands in <build dir>/artifacts/<target>/: mend the reader, then copy the
# input to fuzz/regressions/<target>/ so the unit tests replay it.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
cxx=${FUZZ_CXX:-clang++-19}
targets=${FUZZ_TARGETS:-json_body_fuzz multipart_fuzz route_fuzz request_fuzz csv_fuzz xlsx_fuzz docx_fuzz}

declare -A sources=(
  [json_body_fuzz]="src/common/json.cpp"
  [multipart_fuzz]="src/http/multipart.cpp src/http/types.cpp src/common/strings.cpp"
  [route_fuzz]="src/http/types.cpp src/common/strings.cpp"
  [request_fuzz]="src/http/request_parser.cpp src/http/https_redirect.cpp src/http/types.cpp src/common/strings.cpp"
  [csv_fuzz]="src/common/csv.cpp src/common/strings.cpp"
  [xlsx_fuzz]="src/common/xlsx_reader.cpp src/common/zip_archive.cpp"
  [docx_fuzz]="src/docxparser/docx_extractor.cpp src/docxparser/numbering.cpp src/docxparser/omml.cpp src/docxparser/space.cpp src/docxparser/question_parser.cpp src/docxparser/quorvex_parser.cpp src/common/zip_archive.cpp src/common/uploads.cpp src/common/random.cpp src/common/crypto.cpp src/common/strings.cpp"
)
declare -A libraries=(
  [json_body_fuzz]="-lfmt"
  [request_fuzz]="-lfmt -lhttp_parser"
  [csv_fuzz]="-lfmt -lutf8proc"
  [xlsx_fuzz]="-lfmt -lzip -lpugixml"
  [docx_fuzz]="-lfmt -lzip -lpugixml -lsodium -lutf8proc -lre2"
)
flags=(-std=c++2b -g -O1 -Wall -Wextra -Wno-unused-parameter
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc -Ifuzz)

mkdir -p "$out"
for target in $targets; do
  echo "== building $target"
  # shellcheck disable=SC2086  # the source lists are word lists
  "$cxx" "${flags[@]}" "fuzz/$target.cpp" ${sources[$target]} ${libraries[$target]:-} -o "$out/$target"
done

failed=()
for target in $targets; do
  echo "== running $target for ${seconds}s"
  mkdir -p "$out/corpus/$target" "$out/artifacts/$target"
  seeds=("fuzz/corpus/$target")
  [ -d "fuzz/regressions/$target" ] && seeds+=("fuzz/regressions/$target")
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=("-dict=fuzz/$target.dict")
  if ! "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       "${dict[@]}" -artifact_prefix="$out/artifacts/$target/" "$out/corpus/$target" "${seeds[@]}"; then
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: inputs that break a check were found by: ${failed[*]} (see $out/artifacts/)" >&2
  exit 1
fi
echo "fuzz: no failures"
