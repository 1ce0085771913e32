# Installing and packaging. The three programs go to bin; every library of
# the tree is static and linked into them, so a new library folder needs
# nothing here. resources/CMakeLists.txt installs the files that go with them.
#
#   cmake --preset package && cmake --build --preset package -j4
#   (cd build/package && cpack)        -> build/package/lumbra_<version>_<arch>.deb
#   scripts/package.sh                 builds, installs, checks and removes it

set(LUMBRA_PROGRAMS lumbra lumbra-cli lumbra-sim)
install(TARGETS ${LUMBRA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumbra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Lumbra developers")
set(CPACK_PACKAGE_CONTACT "${LUMBRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench program for HM21 heat calculators")
set(CPACK_PACKAGE_DESCRIPTION
    "Lumbra drives the acceptance testing and the periodic verification of HM21
heat calculators with an RG40 calibration stand on two serial ports: it takes
both devices through a fixed sequence of operations, checks every value
against its allowed range and writes the protocol of the run.
.
The package holds the desktop program lumbra, the headless runner lumbra-cli
(which also lists the serial ports for the port map) and the device
simulators lumbra-sim, which run the whole bench on pseudo-terminals.
.
The window is in Russian. For the dialogs of the platform and the system's
error texts in Russian too, the user's locale is ru_RU.UTF-8: it must be
generated on the machine (the locales package; select it in
dpkg-reconfigure locales), and the recommended packages qt6-translations-l10n
and libc-l10n must be installed.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LUMBRA_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMBRA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages, found by dpkg-shlibdeps from the programs, the
# window system's plugin, which Qt loads at run time where no tool sees it,
# and the PostgreSQL client, which the register loads when it opens a register
# on a server (register/pq_library.h); its version is what the functions it
# calls need. lumbra-cli links the workbook writer of archive export
# (libxlsxwriter4, which dpkg-shlibdeps finds as well), and every program
# links libcrypto for its SHA-256 (libssl3); they are named here so that the
# package says so even where the tool is not run.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libpq5 (>= 8.4~), libxlsxwriter4, libssl3 (>= 3.0.0)")
# What the operators' language needs, without which the programs still run:
# Qt's catalogues (its file, print and page dialogs in Russian; without them
# they stay English), the C library's message catalogues (the system's error
# texts in Russian) and the locales package, in which a lab's administrator
# generates ru_RU.UTF-8.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, libc-l10n, locales")
# Extra control files (CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA: maintainer scripts,
# conffiles) get the permissions Debian's policy gives them (scripts 0755, the
# others 0644) rather than those of their source files.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
