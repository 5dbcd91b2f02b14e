# nv_module(<name> [DEPS ...]): one static library per src/<name>, built from every
# .cpp under that folder, exposed as nv::<name>; headers are included as "<name>/x.h".
function(nv_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(nv_${name} STATIC ${sources})
  add_library(nv::${name} ALIAS nv_${name})
  target_include_directories(nv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(nv_${name} PUBLIC ${ARG_DEPS})
endfunction()

# Tests that draw through X and GLX, and the Qt Quick tests: in the sanitizer build, leak checking
# is off for them (the address and UB checks stay on). Mesa's software GL driver, libdbus and Qt's
# SVG image plugin keep memory at exit, and the plugins are unloaded before the check, so the report
# cannot be suppressed by name. The same program runs headless with leak checking in the other
# program tests.
set(NV_GL_TEST_PROPERTIES "")
if(NV_SANITIZE)
  set(NV_GL_TEST_PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
endif()

# nv_test_runs(<test> <define> <program>): the test starts <program> and gets its path as <define>.
# The program is built before the test links: a link dependency, where add_dependencies would hold
# back the compiling of the test's own sources until the program is built too.
function(nv_test_runs test define program)
  set_property(TARGET ${test} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  target_compile_definitions(${test} PRIVATE ${define}="$<TARGET_FILE:${program}>")
endfunction()

function(_nv_test_program target sources main_lib libs properties)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${libs} nv_testsupport GTest::gmock ${main_lib})
  gtest_discover_tests(${target}
    PROPERTIES ENVIRONMENT "NV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${properties}
    DISCOVERY_TIMEOUT 60)
endfunction()

# Real-time tests (a JACK dummy server and what records it) drop cycles when anything else keeps
# the machine busy: their label lets scripts/test run them as a phase of their own, apart from the
# parallel tests. Each has a server of its own, so a few of them can share that phase: a test
# counts as a third of the machine, which keeps "-j" runs to three at once.
cmake_host_system_information(RESULT _nv_cores QUERY NUMBER_OF_LOGICAL_CORES)
math(EXPR _nv_realtime_share "(${_nv_cores} + 2) / 3")
set(NV_REALTIME_TEST_PROPERTIES LABELS realtime PROCESSORS ${_nv_realtime_share})
# The X tests each take one slot of the "xvfb" resource: a few of them run side by side (every X
# server has a display number and a D-Bus session of its own), as many as the resource spec file
# that scripts/test hands ctest gives (nv_xvfb_resources.json in the build folder). Their high cost
# makes ctest start them first, beside the parallel tests instead of after them.
set(NV_XVFB_TEST_PROPERTIES RESOURCE_GROUPS xvfb:1 COST 5000 ${NV_GL_TEST_PROPERTIES})
# A slot for every four cores: four sessions side by side keep their timing on fifteen busy cores.
math(EXPR _nv_xvfb_slots "(${_nv_cores} + 3) / 4")
file(WRITE ${CMAKE_BINARY_DIR}/nv_xvfb_resources.json
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"xvfb\": [{\"id\": \"0\", \"slots\": ${_nv_xvfb_slots}}]}]}\n")

# nv_program_check(<name> SCRIPT <python file> SCREEN <WxH> [TIMEOUT <s>] [MULTICAST] [SETUP <commands>]
#                  [ARGS <arg> ...]):
# the built program checked from outside by a python script, under Xvfb and a D-Bus session of its
# own in a private network namespace (loopback up; MULTICAST routes 224.0.0.0/4 there too; SETUP
# holds further shell commands for the namespace's network, joined with "&&") with a /dev/shm of its
# own (where the JACK servers of checks side by side keep their registries apart). The
# script gets the program, the ARGS and the artefacts folder. The checks take an xvfb slot like the
# other X tests; tests/tools/xvfb_session.sh picks a free display number for each X server and
# starts the D-Bus session inside it with a runtime folder of its own, so side by side sessions
# never share a display or an accessibility bus.
find_program(NV_XVFB Xvfb)
find_program(NV_DBUS_RUN_SESSION dbus-run-session)
find_program(NV_UNSHARE unshare)
function(nv_program_check name)
  cmake_parse_arguments(ARG "MULTICAST" "SCRIPT;SCREEN;TIMEOUT;SETUP" "ARGS" ${ARGN})
  if(NOT (NV_XVFB AND NV_DBUS_RUN_SESSION AND NV_UNSHARE AND TARGET NembraViewer3))
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 240)
  endif()
  set(route "")
  if(ARG_MULTICAST)
    set(route "ip route add 224.0.0.0/4 dev lo && ")
  endif()
  if(ARG_SETUP)
    set(route "${route}${ARG_SETUP} && ")
  endif()
  string(JOIN " " args ${ARG_ARGS})
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/private_namespaces.sh sh -c "mount -t tmpfs -o mode=1777 tmpfs /dev/shm && ip link set lo up && ip link set lo multicast on && ${route}exec ${PROJECT_SOURCE_DIR}/tests/tools/xvfb_session.sh ${ARG_SCREEN}x24 /usr/bin/python3 ${ARG_SCRIPT} $<TARGET_FILE:NembraViewer3> ${args} ${PROJECT_BINARY_DIR}/artefacts")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${NV_XVFB_TEST_PROPERTIES})
endfunction()

# nv_test(<name> LIBS ... [PROPERTIES <ctest property> <value> ...] [FOLDERS <folder> ...]
#         [REALTIME_FOLDERS <folder> ...] [XVFB_FOLDERS <folder> ...]): one GoogleTest program per
# tests/<name>, from every .cpp there except those under net/. Tests under tests/<name>/net/ form a
# second program, test_<name>_net, whose every test runs in its own private network namespace. Each
# folder named in FOLDERS (tests/<name>/<folder>/) forms a program of its own, test_<name>_<folder>
# (for tests that set process-wide state). Each folder named in REALTIME_FOLDERS forms its own
# program whose tests run alone (NV_REALTIME_TEST_PROPERTIES). Each folder named in
# XVFB_FOLDERS forms a network-namespace program, test_<name>_<folder>, whose tests start X servers
# and so take an xvfb slot.
function(nv_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES;FOLDERS;REALTIME_FOLDERS;XVFB_FOLDERS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE net_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/net/*.cpp)
  foreach(folder ${ARG_XVFB_FOLDERS})
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    if(folder_sources)
      list(REMOVE_ITEM sources ${folder_sources})
      if(net_sources)
        list(REMOVE_ITEM net_sources ${folder_sources})
      endif()
      _nv_test_program(test_${name}_${folder} "${folder_sources}" nv_netns_main "${ARG_LIBS}"
                       "${ARG_PROPERTIES};${NV_XVFB_TEST_PROPERTIES}")
    endif()
  endforeach()
  if(net_sources)
    list(REMOVE_ITEM sources ${net_sources})
    _nv_test_program(test_${name}_net "${net_sources}" nv_netns_main "${ARG_LIBS}" "${ARG_PROPERTIES}")
  endif()
  foreach(kind FOLDERS REALTIME_FOLDERS)
    foreach(folder ${ARG_${kind}})
      file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
      if(folder_sources)
        list(REMOVE_ITEM sources ${folder_sources})
        set(folder_properties "${ARG_PROPERTIES}")
        if(kind STREQUAL "REALTIME_FOLDERS")
          list(APPEND folder_properties ${NV_REALTIME_TEST_PROPERTIES})
        endif()
        _nv_test_program(test_${name}_${folder} "${folder_sources}" GTest::gtest_main "${ARG_LIBS}"
                         "${folder_properties}")
      endif()
    endforeach()
  endforeach()
  if(sources)
    _nv_test_program(test_${name} "${sources}" GTest::gtest_main "${ARG_LIBS}" "${ARG_PROPERTIES}")
  endif()
endfunction()
