# Install rules for the documentation and the Debian package of the programs.
#
# Included by the top-level CMakeLists.txt after its subdirectories, whose
# install(TARGETS ...) rules put drainsort, nullprobe and drainprep in bin/.
# This file adds
# the manual pages and the README, and sets up CPack, so that in a configured
# and built tree
#
#   cpack -G DEB
#
# makes terrain-toolkit_<version>_<arch>.deb, installing under /usr. Its
# dependencies come from dpkg-shlibdeps (Debian package dpkg-dev); CPack finds
# the programs to give it with file(1) (package file).
# scripts/check-package.sh makes the package and checks it.

include(GNUInstallDirs)

# The package's version is the project's (the top-level CMakeLists.txt, where
# each program's own version is set too).
set(TERRAIN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(TERRAIN_PACKAGE_MAINTAINER "Terrain toolkit maintainers <maintainers@terrain-toolkit.invalid>"
    CACHE STRING "The Maintainer field of the Debian package: Name <address>")

get_filename_component(_terrain_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(_terrain_man_pages drainsort.1 nullprobe.1 drainprep.1 terrain-quicklook.1)

# The pages' version lines come from the versions set in CMakeLists.txt.
set(_terrain_man_src "${CMAKE_CURRENT_BINARY_DIR}/man-src")
foreach(page IN LISTS _terrain_man_pages)
  configure_file("${_terrain_root}/man/${page}.in" "${_terrain_man_src}/${page}" @ONLY)
endforeach()

# --- Manual pages ----------------------------------------------------------
# Compressed at build time with gzip -9n (no name or time stamp in the
# archive, so that two builds give the same bytes), as Debian installs them;
# installed as they are when gzip is missing.
find_program(TERRAIN_GZIP gzip)
mark_as_advanced(TERRAIN_GZIP)
set(_terrain_man_dir "${CMAKE_CURRENT_BINARY_DIR}/man")
set(_terrain_man_files "")
if(TERRAIN_GZIP)
  foreach(page IN LISTS _terrain_man_pages)
    set(src "${_terrain_man_src}/${page}")
    set(out "${_terrain_man_dir}/${page}.gz")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${_terrain_man_dir}"
      COMMAND "${CMAKE_COMMAND}" -E copy "${src}" "${_terrain_man_dir}/${page}"
      COMMAND "${TERRAIN_GZIP}" -9 -n -f "${_terrain_man_dir}/${page}"
      DEPENDS "${src}"
      COMMENT "Compressing manual page ${page}"
      VERBATIM)
    list(APPEND _terrain_man_files "${out}")
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${_terrain_man_files})
else()
  foreach(page IN LISTS _terrain_man_pages)
    list(APPEND _terrain_man_files "${_terrain_man_src}/${page}")
  endforeach()
endif()
install(FILES ${_terrain_man_files} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# --- Documentation -----------------------------------------------------------
# Under the package's name, where Debian keeps a package's documents (the
# default CMAKE_INSTALL_DOCDIR would take the CMake project's name).
set(TERRAIN_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/terrain-toolkit")
install(FILES "${_terrain_root}/README.md" "${_terrain_root}/CHANGELOG.md" "${_terrain_root}/LICENSE"
        DESTINATION "${TERRAIN_DOC_DIR}")
set(CPACK_RESOURCE_FILE_LICENSE "${_terrain_root}/LICENSE")
# Debian's forms of the licence and of the changes: a machine-readable
# copyright file, and the package's changelog, compressed as Debian keeps it.
configure_file("${_terrain_root}/cmake/copyright.in" "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright" COPYONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright" DESTINATION "${TERRAIN_DOC_DIR}")
configure_file("${_terrain_root}/cmake/changelog.Debian.in" "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog" @ONLY)
if(TERRAIN_GZIP)
  add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz"
    COMMAND "${TERRAIN_GZIP}" -9 -n -k -f "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog"
    DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog"
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz")
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz" DESTINATION "${TERRAIN_DOC_DIR}")
endif()
# The picture script as a command (its drawing half where it looks for it), for
# which the package recommends GDAL's tools and Python bindings and matplotlib.
install(PROGRAMS "${_terrain_root}/scripts/quicklook.sh" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME terrain-quicklook)
install(FILES "${_terrain_root}/scripts/quicklook_draw.py" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/terrain-toolkit")
# The bundled examples, as the README's walkthrough uses them.
install(DIRECTORY "${_terrain_root}/examples" DESTINATION "${TERRAIN_DOC_DIR}")

# --- CPack -------------------------------------------------------------------
# The values below are written to CPackConfig.cmake as they stand (no second
# round of CMake escaping for the regular expressions and the description).
set(CPACK_VERBATIM_VARIABLES TRUE)
set(CPACK_PACKAGE_NAME "terrain-toolkit")
set(CPACK_PACKAGE_VERSION "${TERRAIN_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR "terrain-toolkit")
set(CPACK_PACKAGE_CONTACT "${TERRAIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "terrain preprocessing for cell-to-cell runoff routing")
set(CPACK_PACKAGE_DESCRIPTION
"Three console programs for the modeller who routes surface runoff from cell
to cell across a digital elevation model (DEM), reading ASCII grids as GDAL
and GRASS GIS write them.

drainprep fills the depressions of a raw DEM (Priority-Flood), resolves its
flats and writes loop-free D8 flow directions: the two grids drainsort reads,
with a drainsort initialization file on request.

drainsort puts the cells of a DEM in top-down processing order, takes each
cell's downslope cell from a flow-direction grid, and writes how the runoff of
every cell is shared among its lower neighbours (D8, uniform,
slope-proportional, slope to a power, or D-infinity), with optional
downslope-cell, cell-index and ridge-crest grids.

nullprobe checks that a set of grids has its no-data cells where the DEM has
them, lists every mismatched cell, and writes corrected grids.")
set(CPACK_RESOURCE_FILE_README "${_terrain_root}/README.md")
# The Debian package installs under /usr. The prefix is set for the DEB
# generator alone, when cpack runs it: set here for all, it would also put the
# source package's files under usr/.
set(_terrain_cpack_project_config "${CMAKE_CURRENT_BINARY_DIR}/TerrainCPackOptions.cmake")
file(WRITE "${_terrain_cpack_project_config}"
"# Written by cmake/Packaging.cmake; read by cpack once per generator.
if(CPACK_GENERATOR STREQUAL \"DEB\")
  set(CPACK_PACKAGING_INSTALL_PREFIX \"/usr\")
endif()
")
set(CPACK_PROJECT_CONFIG_FILE "${_terrain_cpack_project_config}")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_GENERATOR "DEB")

set(CPACK_DEBIAN_PACKAGE_NAME "terrain-toolkit")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TERRAIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# scripts/quicklook.sh, the pictures of a run's results, draws with GDAL's
# tools and Python bindings, and with matplotlib for the legends.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gdal-bin, python3-gdal, python3-matplotlib")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# A source package (cpack --config CPackSourceConfig.cmake) without the build
# trees, the version control data and generated benchmark data.
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_PACKAGE_FILE_NAME "terrain-toolkit-${TERRAIN_PACKAGE_VERSION}")
string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" _terrain_root_re "${_terrain_root}")
set(CPACK_SOURCE_IGNORE_FILES
    "^${_terrain_root_re}/\\.git/"
    "^${_terrain_root_re}/build/"
    "^${_terrain_root_re}/build-[^/]*/"
    "^${_terrain_root_re}/bench/data/"
    "\\.swp$")

include(CPack)
