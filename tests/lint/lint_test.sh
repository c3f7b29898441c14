#!/usr/bin/env bash
# scripts/lint on a copy of the tree ($1, the source folder): with its C++ formatted, the
# copy passes; then one planted fault at a time makes it fail, naming the planted file: an
# unformatted test, a misnamed member, a JavaScript error, a shell script fault. The tree itself is never
# touched. Skips (77) when a tool is missing.
set -euo pipefail
src=$1
for tool in clang-format clang-tidy eslint shellcheck; do
  command -v "$tool" >/dev/null || { echo "lint test: no $tool, skipped"; exit 77; }
done
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
tar -C "$src" -cf - src tests sandbox bench web scripts .ci .clang-format .clang-tidy .eslintrc.json \
  CMakeLists.txt cmake packaging docs README.md |
  tar -C "$copy" -xf -
"$copy/scripts/format"

out=$(mktemp -p "$copy")
if ! "$copy/scripts/lint" >"$out" 2>&1; then
  cat "$out"
  echo "FAIL: the formatted copy of the tree does not pass"
  exit 1
fi
echo "ok: the tree passes"
# The planted faults below are not names: the names check looks at app's sources only, which
# keeps each run short.
export QUINT_NAMES_UNDER=src/app

# Plants `file` with the text on standard input, runs the lint, removes the file again;
# the lint must fail and name the file.
planted() {
  local file=$1 what=$2
  cat >"$copy/$file"
  [ "${file#scripts/}" != "$file" ] && chmod +x "$copy/$file"
  local status=0
  "$copy/scripts/lint" >"$out" 2>&1 || status=$?
  rm -f "$copy/$file"
  if [ "$status" -eq 0 ] || ! grep -q "$(basename "$file")" "$out"; then
    cat "$out"
    echo "FAIL: $what ($file) went through (exit status $status)"
    exit 1
  fi
  echo "ok: $what fails the lint"
}

planted tests/unit/app/planted_test.cpp "an unformatted test" <<'CPP'
#include <gtest/gtest.h>
TEST(Planted,Case){ EXPECT_EQ( 1,1 ); }
CPP
# A private member without the trailing "_" in one of app's sources (a source file of its
# own would need a build list entry).
cp "$copy/src/app/paths.cpp" "$copy/paths.cpp.kept"
cat >>"$copy/src/app/paths.cpp" <<'CPP'
namespace app {
class PlantedNames {
  public:
    int get() const { return total; }

  private:
    int total = 0;
};
}  // namespace app
CPP
status=0
"$copy/scripts/lint" >"$out" 2>&1 || status=$?
mv "$copy/paths.cpp.kept" "$copy/src/app/paths.cpp"
if [ "$status" -eq 0 ] || ! grep -q "src/app/paths.cpp:.*private member 'total'" "$out"; then
  cat "$out"
  echo "FAIL: a misnamed member went through (exit status $status)"
  exit 1
fi
echo "ok: a misnamed member fails the lint"
planted web/planted.js "a JavaScript error" <<'JS'
export function planted() {
  return undefinedName + 1;
}
JS
planted sandbox/pages/planted.js "a JavaScript error in the practice site" <<'JS'
window.QVPLANTED = (function () {
  return { size: unknownSize };
})();
JS
planted scripts/planted "a shell script fault" <<'SH'
#!/usr/bin/env bash
for f in $(ls); do echo "$f"; done
SH
planted .ci/planted "a fault in a CI script" <<'SH'
#!/bin/sh
cd "$1"
rm -r build
SH
echo "all lint checks caught their planted fault"
