#!/usr/bin/env bash
# Validates SBOMs (CycloneDX 1.6 JSON) with the CycloneDX project's own
# validator: its JavaScript library's strict schema validation, installed
# from the npm registry at the versions that tools/sbom-validator's
# package-lock.json pins (npm ci, into BUILD_DIR/sbom-validator; nothing is
# written to the source tree). Needs node and npm (tools/install-deps.sh ci).
#
#   tools/check-sbom.sh [--build BUILD_DIR] FILE...     default BUILD_DIR: build
set -euo pipefail
build=build
if [[ ${1:-} == --build ]]; then
    build=$2
    shift 2
fi
[[ $# -ge 1 ]] || {
    echo "usage: tools/check-sbom.sh [--build BUILD_DIR] FILE..." >&2
    exit 2
}
files=()
for file in "$@"; do
    files+=("$(cd "$(dirname "$file")" && pwd)/$(basename "$file")")
done
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/sbom-validator"
validator=$(cd "$build/sbom-validator" && pwd)
command -v npm >/dev/null || {
    echo "check-sbom: no npm (tools/install-deps.sh ci installs it)" >&2
    exit 1
}
if ! cmp -s "$here/sbom-validator/package-lock.json" "$validator/package-lock.json" ||
    [[ ! -d $validator/node_modules ]]; then
    cp "$here/sbom-validator/package.json" "$here/sbom-validator/package-lock.json" "$validator/"
    (cd "$validator" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
cp "$here/sbom-validator/validate.js" "$validator/"
node "$validator/validate.js" "${files[@]}"
