#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it from a run folder laid out as the
# program expects (./Xml, ./SVG and the ini files beside its working directory).
#   scripts/run.sh              the program against real adapters
#   scripts/run.sh --simulated  the same program against the simulated adapters of sim/sample-bus.json
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

program=VozaVUDTesterTool
if [ "${1:-}" = "--simulated" ]; then
    program=VozaVUDTesterTool-sim
    shift
fi

install_packages
configure_and_build "$ROOT/build-release" -DCMAKE_BUILD_TYPE=Release -- "$program"

RUN="$ROOT/run"
mkdir -p "$RUN"
mkdir -p "$RUN/Xml" "$RUN/SVG"
# The shipped descriptions and drawings are brought up to date; what the user imported into the
# run folder stays (a file the user changed there after the shipped copy is kept as it is).
for folder in Xml SVG; do
    if [ -d "$ROOT/$folder" ]; then cp -r --update "$ROOT/$folder/." "$RUN/$folder/"; fi
done
for ini in "$ROOT"/scripts/run-folder/*.ini; do
    # The user's own settings survive a rebuild.
    [ -e "$RUN/$(basename "$ini")" ] || cp "$ini" "$RUN/"
done
cp "$ROOT/sim/sample-bus.json" "$RUN/sim-bus.json"
# A firmware package for the simulated upgrade device, ready for the upgrade dialog to pick.
cp "$ROOT/sim/sample-firmware.qpk" "$RUN/"
cp "$ROOT/build-release/$program" "$RUN/"
cd "$RUN"
exec "./$program" "$@"
