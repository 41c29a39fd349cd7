# Two Debian packages from the install components: mirurin (the desktop program, its data, icons,
# desktop entry, metainfo) and mirurin-headless (the console program alone, for a host without a
# desktop). Their Depends come from the binaries. scripts/package.sh builds both.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirurin)
set(CPACK_PACKAGE_VENDOR "The Mirurin developers")
set(CPACK_PACKAGE_CONTACT "The Mirurin developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop headless)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME mirurin)
# The Japanese texts of Qt's own dialogs, the desktop's look and a Wayland session.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-gtk-platformtheme, qt6-wayland")
# The first line is the package's summary, the others its description.
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "LAN chat with a Japanese user interface
One copy hosts and relays everything; the others join by its address. Everyone
sees one conversation and a roster with away marks, and can send private
messages and beeps; the host can throw a participant out. The program also
runs without a window (mirurin --headless).")

set(CPACK_DEBIAN_HEADLESS_PACKAGE_NAME mirurin-headless)
set(CPACK_DEBIAN_HEADLESS_DESCRIPTION "LAN chat host and terminal participant, without a desktop
The console program of mirurin: a host for a server without a desktop, or a
participant in a terminal. Its log goes to standard output and it takes chat
lines and commands on standard input. It needs Qt Core and Network only.")

include(CPack)
