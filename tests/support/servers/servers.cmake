# The native test server process and where the test support finds it. It always
# runs natively: for the Windows build it is built with the host compiler as an
# external project and started from under Wine.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(FNH_NATIVE_SERVERS_DIR ${CMAKE_BINARY_DIR}/native_test_servers)
  ExternalProject_Add(fnh_test_servers_native
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/support/servers
    BINARY_DIR ${FNH_NATIVE_SERVERS_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${FNH_NATIVE_SERVERS_DIR}/fnh_test_servers)
  add_dependencies(fnh_test_net_support fnh_test_servers_native)
  set(FNH_TEST_SERVERS_EXE ${FNH_NATIVE_SERVERS_DIR}/fnh_test_servers)
  target_link_libraries(fnh_test_net_support PUBLIC ws2_32 crypt32)
else()
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support/servers ${CMAKE_BINARY_DIR}/test_servers)
  add_dependencies(fnh_test_net_support fnh_test_servers)
  set(FNH_TEST_SERVERS_EXE $<TARGET_FILE:fnh_test_servers>)
endif()
target_compile_definitions(fnh_test_net_support PRIVATE
  FNH_TEST_SERVERS_EXE="${FNH_TEST_SERVERS_EXE}" FNH_TEST_CERT_BASE="${CMAKE_BINARY_DIR}/test_certs")
