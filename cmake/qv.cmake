# Helpers shared by every folder's CMakeLists.txt.

# The application's folders (src/app/<folder>, library qv_app_<folder>) in
# their floors, lowest first. A folder includes and links only folders
# before it here; qv_library refuses a DEPS that names its own floor or one
# above it, and tests/layering checks the includes against the same list.
set(QV_APP_FLOORS core data toolkit engine messenger accounts capture editing publishing feeds projects
    personal root)

# qv_check_floors(<target> <deps...>)
#   Fails the configuration when an application library names, in its DEPS,
#   an application library that does not stand below it.
function(qv_check_floors target)
  if(NOT target MATCHES "^qv_app_(.+)$")
    return()
  endif()
  set(folder ${CMAKE_MATCH_1})
  list(FIND QV_APP_FLOORS ${folder} own_floor)
  if(own_floor EQUAL -1)
    message(FATAL_ERROR "${target}: the folder '${folder}' has no place in QV_APP_FLOORS (cmake/qv.cmake); "
                        "add it where it stands")
  endif()
  foreach(dep ${ARGN})
    if(NOT dep MATCHES "^qv_app_(.+)$")
      continue()
    endif()
    list(FIND QV_APP_FLOORS ${CMAKE_MATCH_1} dep_floor)
    if(dep_floor EQUAL -1 OR dep_floor GREATER_EQUAL own_floor)
      list(JOIN QV_APP_FLOORS " " floors)
      message(FATAL_ERROR "${target} names ${dep} in its DEPS, but ${dep} does not stand below ${target} "
                          "(floors, lowest first: ${floors})")
    endif()
  endforeach()
endfunction()

# qv_glob(<out-var> [RECURSE] <patterns...>)
#   The files matching the patterns (absolute globs), as file(GLOB) or
#   file(GLOB_RECURSE) finds them. The folders searched become inputs of the
#   configure step: a file added to, removed from or renamed in one of them
#   changes the folder's time, and the next build configures again first.
#   An edit of a file changes no folder, so it rebuilds that file alone, and
#   `ninja -n` plans it. (CONFIGURE_DEPENDS instead runs a glob check before
#   every build, which `ninja -n` cannot run: it then plans a configure
#   step and nothing after it.)
function(qv_glob out)
  cmake_parse_arguments(ARG "RECURSE" "" "" ${ARGN})
  set(dirs "")
  foreach(pattern ${ARG_UNPARSED_ARGUMENTS})
    get_filename_component(dir ${pattern} DIRECTORY)
    string(REGEX REPLACE "/[^/]*[*?[].*$" "" dir ${dir})
    list(APPEND dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  if(ARG_RECURSE)
    file(GLOB_RECURSE found ${ARG_UNPARSED_ARGUMENTS})
    foreach(dir ${dirs})
      file(GLOB_RECURSE entries LIST_DIRECTORIES true ${dir}/*)
      foreach(entry ${entries})
        if(IS_DIRECTORY ${entry})
          list(APPEND dirs ${entry})
        endif()
      endforeach()
    endforeach()
  else()
    file(GLOB found ${ARG_UNPARSED_ARGUMENTS})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dirs})
  set(${out} ${found} PARENT_SCOPE)
endfunction()

#
# qv_library(<target> [DEPS <targets...>] [PKGS <pkg-config modules...>]
#            [LIBS <plain libraries...>] [EXTRA_SOURCES <files...>] [NO_UNITY])
#   One static library per folder, from every .cpp/.c under the folder (but
#   not under a subfolder that has a CMakeLists.txt of its own).
#   Includes are rooted at src/ ("platform/base/RunLoop.h"). An application
#   library's DEPS name only application libraries of lower floors.
#   The .cpp files are compiled in units (qv_units, below); NO_UNITY
#   compiles them one by one.
function(qv_library target)
  cmake_parse_arguments(ARG "NO_UNITY" "" "DEPS;PKGS;LIBS;EXTRA_SOURCES" ${ARGN})
  qv_check_floors(${target} ${ARG_DEPS})
  qv_glob(sources RECURSE ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # A subfolder with a CMakeLists.txt of its own is a target of its own.
  qv_glob(nested_lists RECURSE ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(nested ${nested_lists})
    get_filename_component(nested_dir ${nested} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${nested_dir}/")
  endforeach()
  add_library(${target} STATIC ${sources} ${ARG_EXTRA_SOURCES})
  target_include_directories(${target} PUBLIC ${QV_SOURCE_ROOT}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  foreach(pkg ${ARG_PKGS})
    string(MAKE_C_IDENTIFIER "QVPKG_${pkg}" var)
    if(NOT TARGET PkgConfig::${var})
      pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
    target_link_libraries(${target} PRIVATE PkgConfig::${var})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  endif()
  if(NOT ARG_NO_UNITY)
    qv_units(${target} ${QV_LIBRARY_UNIT_SIZE})
  endif()
endfunction()

# qv_pkg(<out-var> <pkg-config module>) gives an imported target for a module,
# for a folder that needs it publicly (headers in its own headers) or in tests.
function(qv_pkg out pkg)
  string(MAKE_C_IDENTIFIER "QVPKG_${pkg}" var)
  if(NOT TARGET PkgConfig::${var})
    pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
  endif()
  set(${out} PkgConfig::${var} PARENT_SCOPE)
endfunction()

# qv_pkg_headers(<target> <pkg-config modules...>) gives a target the headers
# of modules whose libraries it does not link: those the program opens when
# first called (platform/base/OnDemandLibrary.h).
function(qv_pkg_headers target)
  foreach(pkg ${ARGN})
    qv_pkg(imported ${pkg})
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${imported},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

# qv_test(<target> DEPS <targets...> [SOURCES <files...>] [LIBS <libs...>]
#         [PROPERTIES <ctest properties...>] [NO_UNITY] [EACH_TEST])
#   One GoogleTest executable per tests/ folder; sources default to every
#   .cpp in the folder. Tests run from a fresh temporary sandbox they make.
#   PROPERTIES are added to every ctest entry of the executable: one per
#   suite, or one per test with EACH_TEST.
#   The sources are compiled four to a unit (qv_units, below); NO_UNITY
#   compiles the files one by one.
function(qv_test target)
  cmake_parse_arguments(ARG "NO_UNITY;EACH_TEST" "" "DEPS;SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT ARG_SOURCES)
    qv_glob(ARG_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_NO_UNITY)
    qv_units(${target} ${QV_TEST_UNIT_SIZE})
  endif()
  target_include_directories(${target} PRIVATE ${QV_SOURCE_ROOT}/src ${QV_SOURCE_ROOT}/tests)
  # The tests' own code is light and compiles almost three times faster
  # without the full optimisation; the code under test keeps the build's.
  target_compile_options(${target} PRIVATE -Og)
  # The files that read the build's paths (support/TestPaths.h) had them as
  # definitions of their own, which kept them out of units, and several
  # share their file-local helpers' names with a neighbour: they stay alone.
  foreach(src ${ARG_SOURCES})
    file(STRINGS ${src} uses REGEX "support/TestPaths\\.h" LIMIT_COUNT 1)
    if(uses)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  # The media samples of tests/support (qv_test_media) only where a source
  # uses them: the media layer stands on the view tree, so linking them
  # everywhere would relink every test program after any edit of either.
  if(TARGET qv_test_media)
    foreach(src ${ARG_SOURCES})
      file(STRINGS ${src} uses REGEX "support/GeneratedMedia\\.h" LIMIT_COUNT 1)
      if(uses)
        target_link_libraries(${target} PRIVATE qv_test_media)
        break()
      endif()
    endforeach()
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} ${ARG_LIBS} qv_test_support GTest::gtest GTest::gmock)
  # Sanitizer options come from the test main, so they hold however a test
  # binary is started. Each suite is an entry of its own (EACH_TEST: each
  # test), listed when ctest runs (cmake/QvTestGroups.cmake).
  if(ARG_EACH_TEST)
    set(each TEST)
    set(timeout 300)
  else()
    set(each SUITE)
    set(timeout 900)
  endif()
  string(REGEX REPLACE "^test_" "" prefix ${target})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"include([==[${QV_SOURCE_ROOT}/cmake/QvTestGroups.cmake]==])
qv_add_test_groups(
  PREFIX [==[${prefix}]==]
  EXECUTABLE [==[$<TARGET_FILE:${target}>]==]
  WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
  EACH ${each}
  LIST_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake]==]
  PROPERTIES TIMEOUT ${timeout} ${ARG_PROPERTIES})
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Units. Most of a file's compile time goes to the code of the headers it
# shares with its neighbours (the standard library, the platform's and the
# view tree's headers, GoogleTest and JSON in the tests), and under the
# sanitizers most of all: a unit, one generated .cpp that includes several of
# a target's files, compiles that code once for them all. The files of a unit
# are therefore one translation unit, which asks two things of them:
# - a name in a file's anonymous namespace (or a static function, a
#   file-scope `using namespace`, a macro) is seen by the files after it in
#   its unit. Such names must differ from those of every other file of the
#   target: a clash stops the build, but a helper overload, or a directive
#   that brings in one, can silently become the better match for a call in a
#   neighbour. Give a file-local helper a name that says what it is for, and
#   #undef a file's own macros at its end;
# - a file includes what it uses, though a neighbour's includes may hide the
#   lack until the units are cut differently.
# A file with definitions of its own or the
# SKIP_UNITY_BUILD_INCLUSION property (set in the folder's list, with the
# reason) is compiled alone; so are C files.
#
# Files per unit: a cold ASan compile of six libraries (base, net, ui, core,
# data, toolkit) cost 598 CPU-seconds four to a unit, 546 six to a unit and
# 477 eight to a unit. The libraries go six to a unit: an edit to one file
# recompiles its unit, and each larger cut sets more files' names side by
# side. The tests go four to a unit.
#
# A size of 1 compiles the files one by one: an edit then recompiles its file
# alone, which a developer's loop of edit, build one test program, run it
# wants more than the cold build's time (README, "A developer's loop"):
#   cmake -B build/files -DQV_LIBRARY_UNIT_SIZE=1 -DQV_TEST_UNIT_SIZE=1
set(QV_LIBRARY_UNIT_SIZE 6 CACHE STRING "Library .cpp files compiled in one unit (1: file by file)")
set(QV_TEST_UNIT_SIZE 4 CACHE STRING "Test .cpp files compiled in one unit (1: file by file)")
foreach(size_var QV_LIBRARY_UNIT_SIZE QV_TEST_UNIT_SIZE)
  if(NOT ${size_var} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${size_var} is '${${size_var}}': a number of files, 1 or more (1 compiles file by file)")
  endif()
endforeach()

# qv_units(<target> <files per unit>) compiles a target's .cpp files in
# units of that many. The units are made once the folder's list has set its
# files' properties (at the end of the folder). A unit names its files from
# the checkout's root ("src/app/feeds/..."), never by an absolute path, so
# that two checkouts (or a fresh clone) share the compiler cache's hits for
# it as they do for every other file.
function(qv_units target size)
  if(size EQUAL 1)
    return()
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL qv_units_make ${target} ${size})")
endfunction()

function(qv_units_make target size)
  get_target_property(sources ${target} SOURCES)
  set(batched "")
  foreach(src ${sources})
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(defs ${src} COMPILE_DEFINITIONS)
    if(NOT skip AND NOT defs)
      list(APPEND batched ${src})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  # A type in a file's anonymous namespace is no header type shared between
  # units, though GCC takes the unit's including of the file for a header.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-units)
  set(unit 0)
  set(content "")
  set(in_unit 0)
  foreach(src ${batched})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    file(RELATIVE_PATH rel ${QV_SOURCE_ROOT} ${path})
    string(APPEND content "#include \"${rel}\"\n")
    set_source_files_properties(${src} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR in_unit "${in_unit} + 1")
    if(in_unit EQUAL size)
      qv_unit_write(${target} ${dir}/unit_${unit}.cpp "${content}")
      math(EXPR unit "${unit} + 1")
      set(content "")
      set(in_unit 0)
    endif()
  endforeach()
  if(in_unit GREATER 0)
    qv_unit_write(${target} ${dir}/unit_${unit}.cpp "${content}")
  endif()
endfunction()

function(qv_unit_write target file content)
  file(GENERATE OUTPUT ${file} CONTENT "/* made by qv_units */\n${content}")
  target_sources(${target} PRIVATE ${file})
  set_source_files_properties(${file} PROPERTIES GENERATED ON INCLUDE_DIRECTORIES ${QV_SOURCE_ROOT})
endfunction()
