# Shared build helpers.

# Service code links the first list only; pages and widgets the second.
set(NAS_QT_CORE_LIBS Qt6::Core Qt6::Gui Qt6::Network Qt6::Concurrent)
set(NAS_QT_LIBS ${NAS_QT_CORE_LIBS} Qt6::Widgets)
set(NAS_CORO_LIBS QCoro6::Core QCoro6::Network)

# nas_app_areas(<table> SERVICE_DEPS ... UI_DEPS ...)
# Builds one shared library per row of the area table (see app/CMakeLists.txt for its format).
# Each area names one folder directly below app/ and owns every file in it; a file in no area's
# folder stops the configure step. An area links the areas it may use; service areas get only
# SERVICE_DEPS (no widgets) and may use only service areas. Sets NAS_APP_AREAS, lowest first.
function(nas_app_areas table)
  cmake_parse_arguments(A "" "" "SERVICE_DEPS;UI_DEPS" ${ARGN})
  set(areas)
  set(all_folders)
  foreach(row IN LISTS ${table})
    string(REPLACE "|" ";" cells "${row}")
    list(LENGTH cells n)
    if(NOT n EQUAL 4)
      message(FATAL_ERROR "area row needs four cells (name | kind | may use | folders): ${row}")
    endif()
    list(GET cells 0 name)
    list(GET cells 1 kind)
    list(GET cells 2 uses)
    list(GET cells 3 folders)
    foreach(v name kind uses folders)
      string(STRIP "${${v}}" ${v})
      string(REGEX REPLACE "[ \t]+" ";" ${v} "${${v}}")
    endforeach()
    if(uses STREQUAL "-")
      set(uses)
    endif()
    if(NOT kind MATCHES "^(service|ui)$")
      message(FATAL_ERROR "area ${name}: kind must be service or ui, not '${kind}'")
    endif()
    foreach(dep IN LISTS uses)
      if(NOT dep IN_LIST areas)
        message(FATAL_ERROR "area ${name} may only use areas listed above it; '${dep}' is not")
      endif()
      if(kind STREQUAL "service" AND NOT AREA_KIND_${dep} STREQUAL "service")
        message(FATAL_ERROR "service area ${name} cannot use the ui area ${dep}")
      endif()
    endforeach()
    list(APPEND areas ${name})
    set(AREA_KIND_${name} ${kind})
    set(AREA_USES_${name} ${uses})
    list(LENGTH folders nfolders)
    if(NOT nfolders EQUAL 1 OR folders MATCHES "/")
      message(FATAL_ERROR "area ${name} needs one folder directly below app/, not '${folders}'")
    endif()
    if(folders IN_LIST all_folders)
      message(FATAL_ERROR "folder ${folders} is listed twice in the area table")
    endif()
    list(APPEND all_folders ${folders})
    set(FOLDER_AREA_${folders} ${name})
    set(AREA_SOURCES_${name})
  endforeach()

  file(GLOB_RECURSE found RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(f IN LISTS found)
    get_filename_component(dir ${f} DIRECTORY)
    if(dir STREQUAL "")
      continue()  # the library's own entry file
    endif()
    string(REGEX REPLACE "/.*" "" top "${dir}")
    set(owner ${FOLDER_AREA_${top}})
    if(NOT owner)
      message(FATAL_ERROR "app/${f} is in no area's folder: scripts/place-files.py places files of the earlier folders")
    endif()
    list(APPEND AREA_SOURCES_${owner} ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()

  foreach(name IN LISTS areas)
    set(sources ${AREA_SOURCES_${name}})
    if(NOT sources)
      set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
      file(WRITE ${stub} "// ${name} has no sources yet\n")
      set(sources ${stub})
    endif()
    add_library(${name} SHARED ${sources})
    # Every symbol an area uses must come from what it links, so a call into a higher area fails
    # the link however it is spelt (a forward declaration, a macro include). Sanitizer builds leave
    # their run-time's symbols to the executable, so they cannot say this.
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      target_link_options(${name} PRIVATE LINKER:-z,defs)
    endif()
    nas_precompile(${name} ${AREA_KIND_${name}})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
    if(AREA_KIND_${name} STREQUAL "service")
      target_link_libraries(${name} PUBLIC ${AREA_USES_${name}} ${A_SERVICE_DEPS})
    else()
      target_link_libraries(${name} PUBLIC ${AREA_USES_${name}} ${A_UI_DEPS})
    endif()
  endforeach()
  set(NAS_APP_AREAS ${areas} PARENT_SCOPE)
endfunction()

# The suites' own code is not optimised: optimising it is about half of each suite's compile time
# and buys nothing, since the code under test (the libraries and the test support) keeps its options.
set(NAS_TEST_COMPILE_OPTIONS -O0 CACHE STRING "Compile options of the suites' own code")

# Runs a suite from an emptied home: nas_add_test's suites and any test with a home of its own.
set(NAS_EMPTY_HOME_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run_in_empty_home.sh)

# nas_add_test(NAME tst_x SOURCES a.cpp ... LIBS lib ... [ARGS ...] [HEADLESS])
# Each test gets its own HOME and XDG folders under the build tree, so suites run in parallel, and
# the home is emptied before every run, so no run reads what an earlier one left.
# A HEADLESS test links only what it names (and no widgets through the test support); the others
# also get the engine, platform and Qt Widgets.
function(nas_add_test)
  cmake_parse_arguments(T "HEADLESS" "NAME" "SOURCES;LIBS;ARGS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_compile_options(${T_NAME} PRIVATE ${NAS_TEST_COMPILE_OPTIONS})
  target_link_libraries(${T_NAME} PRIVATE nas_test_support Qt6::Test ${T_LIBS})
  if(NOT T_HEADLESS)
    target_link_libraries(${T_NAME} PRIVATE engine platform ${NAS_QT_LIBS})
  endif()
  if(NAS_PCH)
    if(T_HEADLESS)
      target_precompile_headers(${T_NAME} REUSE_FROM nas_test_pch_core)
    else()
      target_precompile_headers(${T_NAME} REUSE_FROM nas_test_pch_ui)
    endif()
    # A suite's generated moc collection is mostly empty: loading the large header costs more
    # than compiling it.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  set_property(GLOBAL APPEND PROPERTY NAS_SUITE_TARGETS ${T_NAME})
  set(home ${CMAKE_BINARY_DIR}/testhome/${T_NAME})
  # The suite's report also goes to a file beside its home, where scripts/check-skips.sh reads
  # which cases skipped.
  add_test(NAME ${T_NAME} COMMAND sh ${NAS_EMPTY_HOME_RUNNER} ${home} $<TARGET_FILE:${T_NAME}> ${T_ARGS}
    -o ${home}.txt,txt -o -,txt)
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;NAS_TEST_HOME=${home};${T_ENV}")
endfunction()

# nas_add_test_library(NAME x SOURCES a.cpp ... LIBS lib ...)
# Test code that several suites share, compiled once (a static library) with the suites'
# precompiled header, instead of once into every suite that names its sources.
function(nas_add_test_library)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${T_NAME} STATIC ${T_SOURCES})
  target_compile_options(${T_NAME} PRIVATE ${NAS_TEST_COMPILE_OPTIONS})
  target_include_directories(${T_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${T_NAME} PUBLIC nas_test_support Qt6::Test engine platform ${NAS_QT_LIBS} ${T_LIBS})
  if(NAS_PCH)
    target_precompile_headers(${T_NAME} REUSE_FROM nas_test_pch_ui)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Precompiles the Qt, QCoro and standard headers most files include. A precompiled header is large
# (about 150 MB) and slow to make, so only two exist for the libraries: kit_core's, reused by every
# service library, and kit's (with the widget headers), reused by every ui library. Tests reuse the
# two of tests/support the same way. -DNAS_PCH=OFF turns it off (for example to check includes).
option(NAS_PCH "Precompile the common Qt headers" ON)
set(NAS_TASK_PRELUDE ${CMAKE_CURRENT_LIST_DIR}/nodiscard_task.h)
set(NAS_PCH_CORE ${NAS_TASK_PRELUDE} <QObject> <QString> <QStringList> <QList> <QHash> <QMap> <QVariant> <QByteArray>
  <QPointer> <QTimer> <QDateTime> <QFile> <QFileInfo> <QDir> <QUrl> <QJsonObject> <QJsonArray>
  <QJsonDocument> <QCoroTask> <functional> <memory> <optional> <algorithm>)
set(NAS_PCH_UI <QWidget> <QLabel> <QPainter> <QPainterPath> <QVBoxLayout> <QHBoxLayout> <QPushButton>
  <QMouseEvent> <QVariantAnimation>)
set(NAS_PCH_TEST <QTest> <QSignalSpy> <QTemporaryDir>)

# Every file reads cmake/nodiscard_task.h first, so a dropped coroutine task fails the build. A
# precompiled header holds it first of all; a target without one has it forced in (before a
# precompiled header it would make that header unusable).
add_compile_options(-Werror=unused-result
  "$<$<NOT:$<OR:$<BOOL:$<TARGET_PROPERTY:PRECOMPILE_HEADERS>>,$<BOOL:$<TARGET_PROPERTY:PRECOMPILE_HEADERS_REUSE_FROM>>>>:SHELL:-include ${NAS_TASK_PRELUDE}>")

# nas_precompile(target service|ui): the target reuses the libraries' header of its kind.
function(nas_precompile target kind)
  if(NOT NAS_PCH)
    return()
  endif()
  if(kind STREQUAL "ui")
    target_precompile_headers(${target} REUSE_FROM kit)
  else()
    target_precompile_headers(${target} REUSE_FROM kit_core)
  endif()
  # A shared library's <target>_EXPORTS define would make every reused header invalid; our export
  # macros have their own names.
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
endfunction()

# nas_precompile_host(target service|ui [TEST]): the target makes the header others reuse.
function(nas_precompile_host target kind)
  if(NOT NAS_PCH)
    return()
  endif()
  set(headers ${NAS_PCH_CORE})
  if(kind STREQUAL "ui")
    list(APPEND headers ${NAS_PCH_UI})
  endif()
  if(ARGV2 STREQUAL "TEST")
    list(APPEND headers ${NAS_PCH_TEST})
    # The suites' header must be made with the suites' own options.
    target_compile_options(${target} PRIVATE ${NAS_TEST_COMPILE_OPTIONS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
endfunction()

# AUTOMOC runs moc through cmake/moc.sh.in, which leaves out the compiler's own include folders:
# reading the standard library behind every header was most of moc's time, for no change in what
# it writes.
function(nas_quick_moc)
  get_target_property(real Qt6::moc IMPORTED_LOCATION_RELEASE)
  if(NOT real)
    get_target_property(real Qt6::moc IMPORTED_LOCATION)
  endif()
  if(NOT real)
    return()
  endif()
  set(NAS_QT_MOC ${real})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/moc.sh.in ${CMAKE_BINARY_DIR}/nas-moc.sh @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  nas_quick_moc_in(${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/nas-moc.sh)
endfunction()

function(nas_quick_moc_in dir wrapper)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(automoc ${t} AUTOMOC)
    if(automoc)
      set_target_properties(${t} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    nas_quick_moc_in(${sub} ${wrapper})
  endforeach()
endfunction()
