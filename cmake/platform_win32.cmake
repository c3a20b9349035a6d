find_package(Threads REQUIRED)

add_library(fnh_platform_libs INTERFACE)
target_compile_definitions(fnh_platform_libs INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
target_link_libraries(fnh_platform_libs INTERFACE winhttp crypt32 bcrypt ntdll shell32 user32 Threads::Threads)

add_library(fnh_ui_platform_libs INTERFACE)
target_link_libraries(fnh_ui_platform_libs INTERFACE windowscodecs ole32 oleaut32 gdi32 user32 uuid)
# stb is header-only plain C, so Debian's copy serves the cross build too (resampling, PNG writing).
find_path(STB_INCLUDE_DIR stb_image_resize.h PATHS /usr/include PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH REQUIRED)
target_include_directories(fnh_ui_platform_libs SYSTEM INTERFACE ${STB_INCLUDE_DIR})

# On Windows the skin travels as RCDATA resources of the executable (res/app.rc).
function(fnh_embed_skin target)
endfunction()

# The version resource and the application manifest carry the project version; app.rc finds both
# on the include path.
configure_file(${CMAKE_SOURCE_DIR}/res/version_rc.h.in ${CMAKE_BINARY_DIR}/generated/version_rc.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/res/FNH_Updater.manifest.in ${CMAKE_BINARY_DIR}/generated/FNH_Updater.manifest @ONLY)

# The resources of res/app.rc (skin, icon, version, application manifest), also for the UI tests, which
# look the skin up in their own module. Added once the art is there; windres does not report
# the files an .rc pulls in, so they are listed as dependencies.
function(fnh_add_resources target)
  file(GLOB res_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/skin/* ${CMAKE_SOURCE_DIR}/res/icon/*)
  if(EXISTS ${CMAKE_SOURCE_DIR}/res/app.rc AND res_files)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/res/app.rc)
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/res/app.rc APPEND PROPERTY OBJECT_DEPENDS
      ${res_files} ${CMAKE_BINARY_DIR}/generated/FNH_Updater.manifest ${CMAKE_BINARY_DIR}/generated/version_rc.h)
  endif()
endfunction()

function(fnh_finish_executable target)
  target_link_options(${target} PRIVATE -municode -mwindows)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME FNH_Updater SUFFIX .exe)
  fnh_add_resources(${target})
endfunction()

# Test executables run under Wine in a private prefix inside the build tree.
set(FNH_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
