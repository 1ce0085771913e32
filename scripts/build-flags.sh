# Sourced by scripts/test.sh and scripts/package.sh: what their builds from
# scratch share.
#
# The distribution's hardening flags, which the package is built with. The
# plain build of the tests takes them too, so that the tests run what is
# shipped and the package's build finds every object in the compiler cache.
# CMake reads them from the environment when it first configures a tree:
# `env "${hardened[@]}" cmake --preset …`.
build_flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
hardened=(
    "CFLAGS=$(build_flag CFLAGS) $(build_flag CPPFLAGS)"
    "CXXFLAGS=$(build_flag CXXFLAGS) $(build_flag CPPFLAGS)"
    "LDFLAGS=$(build_flag LDFLAGS)"
)
# Each program's sources compile as one unit (a unity build): the headers
# they share are read and their code generated once per program instead of
# once per file. The debugging information is line tables only (-g1): what a
# sanitizer's or a crash's stack trace needs for files and lines, without the
# variables' locations, whose tracking is a fifth of an optimized build's time
# (the package's programs are stripped in any case). The sanitizer builds
# (Debug) optimize as far as debugging allows (-Og): their tests run a quarter
# to a half faster than at -O0 (a thousand saves and corrections under ASan:
# 111 s against 84 s), and UndefinedBehaviorSanitizer's checks, which the
# optimizer no longer repeats, take half the data, which LeakSanitizer reads
# through at every program's end; the build takes a tenth longer.
scratch_configure=(-DCMAKE_UNITY_BUILD=ON
                   "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                   "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                   "-DCMAKE_CXX_FLAGS_DEBUG=-Og -g1" "-DCMAKE_C_FLAGS_DEBUG=-Og -g1")
# The compiler cache of one run, under build/: paths in it are relative to the
# top of the tree, so the plain build and the package's share their objects.
cached_configure=()
if command -v ccache >/dev/null; then
    export CCACHE_DIR="$PWD/build/ccache" CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    export CCACHE_MAXSIZE=4G
    cached_configure=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
