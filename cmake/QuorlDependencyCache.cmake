# The dependency cache that scripts/setup fills (scripts/dependency-cache.sh describes its layout),
# and the versions that the project pins (cmake/versions).
if(DEFINED ENV{QUORL_DEPS_DIR})
  set(quorl_default_deps_dir "$ENV{QUORL_DEPS_DIR}")
else()
  set(quorl_default_deps_dir "$ENV{HOME}/.cache/quorl-deps")
endif()
set(QUORL_DEPS_DIR "${quorl_default_deps_dir}" CACHE PATH "Dependency cache filled by scripts/setup")

# QUORL_PINNED_<NAME>: the version of NAME in cmake/versions.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/versions" quorl_version_lines REGEX "^[^#=]+=")
foreach(line IN LISTS quorl_version_lines)
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${line}")
  set(QUORL_PINNED_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/versions")

# quorl_pinned_dependency(VAR FOLDER): VAR = the cache folder FOLDER, which must be complete.
function(quorl_pinned_dependency var folder)
  set(dir "${QUORL_DEPS_DIR}/${folder}")
  if(NOT EXISTS "${dir}/.complete")
    message(FATAL_ERROR "${folder} not found in ${QUORL_DEPS_DIR}: run scripts/setup")
  endif()
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()

# quorl_cached_dependency(VAR NAME): VAR = the folder that the cache's link NAME leads to (the
# revision of a Debian source package that scripts/setup built last), VAR_VERSION = what it was
# built from. The build configures anew when setup moves the link to another revision.
function(quorl_cached_dependency var name)
  set(link "${QUORL_DEPS_DIR}/${name}")
  if(NOT EXISTS "${link}/.complete")
    message(FATAL_ERROR "${name} not found in ${QUORL_DEPS_DIR}: run scripts/setup")
  endif()
  file(REAL_PATH "${link}" dir)
  file(STRINGS "${dir}/version" version LIMIT_COUNT 1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${link}/version")
  set(${var} "${dir}" PARENT_SCOPE)
  set(${var}_VERSION "${version}" PARENT_SCOPE)
endfunction()
