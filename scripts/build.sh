#!/usr/bin/env bash
# Installs what building the plug-in needs, builds it in Release and installs it into ~/.vst3
# (of whoever runs this; -DKELVOR_VST3_INSTALL_DIR=<folder> at configure time picks another).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKELVOR_BUILD_TESTS=OFF -DKELVOR_BUILD_BENCHMARKS=OFF
cmake --build build/release --target Kelvor58_VST3 -j"$(nproc)"
cmake --install build/release
