# Shared build helpers.

set(NAS_QT_LIBS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Concurrent Qt6::Sql)
set(NAS_CORO_LIBS QCoro6::Core QCoro6::Network)

# Every .cpp below the given folders (relative to the caller) becomes part of a static library.
# A file already taken by an earlier library stays there, so a sub-folder can belong to a lower
# area than its parent. An area with no sources yet still yields a valid target.
function(nas_glob_library target)
  set(sources)
  get_property(claimed GLOBAL PROPERTY NAS_CLAIMED_SOURCES)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    foreach(f IN LISTS found)
      if(NOT f IN_LIST claimed)
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY NAS_CLAIMED_SOURCES ${sources})
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${stub} "// ${target} has no sources yet\n")
    list(APPEND sources ${stub})
  endif()
  add_library(${target} STATIC ${sources})
endfunction()

# nas_add_test(NAME tst_x SOURCES a.cpp ... LIBS lib ... [ARGS ...])
# Each test gets its own HOME and XDG folders under the build tree, so suites run in parallel.
function(nas_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;ARGS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE nas_test_support Qt6::Test ${T_LIBS})
  set(home ${CMAKE_BINARY_DIR}/testhome/${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;NAS_TEST_HOME=${home};${T_ENV}")
endfunction()
