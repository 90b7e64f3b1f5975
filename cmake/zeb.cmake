# Helpers shared by the subsystem libraries and the tests.

set(ZEB_PCH_HEADERS
  <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash> <QtCore/QFile>
  <QtCore/QDir> <QtCore/QFileInfo> <QtCore/QByteArray> <vector> <string> <memory> <functional>)

# zeb_library(NAME DIRS dir... LINK libs...) : one static library of every .cpp in the given folders.
function(zeb_library name)
  cmake_parse_arguments(Z "" "" "DIRS;LINK" ${ARGN})
  set(sources)
  foreach(dir ${Z_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  # A subsystem whose folder holds no code yet is an interface library, so that programs and tests
  # may already link it.
  if(NOT sources MATCHES "\\.cpp")
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${Z_LINK})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${Z_LINK})
  target_precompile_headers(${name} PRIVATE ${ZEB_PCH_HEADERS})
endfunction()

# zeb_tests(LINK libs... [PROGRAMS targets...]) : one GoogleTest program per
# tests/<folder>/test_*.cpp, its cases registered with CTest. PROGRAMS names the programs of build/bin
# the tests start, so that building a test also brings them up to date.
function(zeb_tests)
  cmake_parse_arguments(Z "" "" "LINK;PROGRAMS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  # The programs of one folder share their flags, so the first one's precompiled header (Qt, the
  # standard library and GoogleTest) serves them all.
  set(pch_owner)
  foreach(file ${files})
    get_filename_component(name ${file} NAME_WE)
    add_executable(${name} ${file})
    target_link_libraries(${name} PRIVATE ${Z_LINK} GTest::gtest GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE ZEB_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
                                               ZEB_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                               ZEB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(pch_owner)
      target_precompile_headers(${name} REUSE_FROM ${pch_owner})
    else()
      target_precompile_headers(${name} PRIVATE ${ZEB_PCH_HEADERS} <gtest/gtest.h>)
      set(pch_owner ${name})
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(Z_PROGRAMS)
      add_dependencies(${name} ${Z_PROGRAMS})
    endif()
    # NO_PRETTY_VALUES: parameterised cases keep the names their generators give, not dumps of bytes.
    # One variable only: the generated discovery script splits a list value into further property
    # names. Web views find their sandbox switch in tests/test_app.h.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
endfunction()
