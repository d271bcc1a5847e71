# Sourced by the build scripts: compiles through ccache when it is installed, with its
# cache in CCACHE_DIR (by default .ccache/ in the checkout, shared by every build folder
# of the checkout and kept from one run to the next). Sets ccache_launcher, the CMake
# options to give when configuring (empty without ccache).
ccache_launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-$root/.ccache}
  # Every build folder of one checkout compiles the same sources: paths relative to it hit.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
  # The tests' precompiled header (tests/CMakeLists.txt) may be cached too.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-2G}
  ccache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
