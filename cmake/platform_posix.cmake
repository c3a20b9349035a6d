find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
pkg_check_modules(FNH_PANGO REQUIRED IMPORTED_TARGET pangocairo fontconfig)
find_package(X11 REQUIRED)
# Letter case as Windows compares names (u_toupper); Windows uses its own mapping.
find_package(ICU REQUIRED COMPONENTS uc)
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)

add_library(fnh_platform_libs INTERFACE)
target_link_libraries(fnh_platform_libs INTERFACE CURL::libcurl OpenSSL::SSL OpenSSL::Crypto ICU::uc Threads::Threads)

add_library(fnh_ui_platform_libs INTERFACE)
target_include_directories(fnh_ui_platform_libs SYSTEM INTERFACE ${STB_INCLUDE_DIR})
target_link_libraries(fnh_ui_platform_libs INTERFACE PkgConfig::FNH_PANGO X11::X11 X11::Xext X11::Xrandr X11::Xinerama)

# The skin images are compiled into the binary as byte arrays generated from res/.
function(fnh_embed_skin target)
  # Generated even without art, so that the lookup exists and every image simply comes out empty.
  file(GLOB skin_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/skin/*.png ${CMAKE_SOURCE_DIR}/res/skin/*.jpg)
  set(out ${CMAKE_BINARY_DIR}/generated/skin_data.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DSKIN_DIR=${CMAKE_SOURCE_DIR}/res/skin -P ${CMAKE_SOURCE_DIR}/cmake/embed_skin.cmake
    DEPENDS ${skin_files} ${CMAKE_SOURCE_DIR}/cmake/embed_skin.cmake
    COMMENT "Embedding the skin images")
  target_sources(${target} PRIVATE ${out})
  # The window's icon (_NET_WM_ICON) comes from the same art as the Windows icon group.
  file(GLOB icon_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/icon/*.png)
  set(icon_out ${CMAKE_BINARY_DIR}/generated/icon_data.cpp)
  add_custom_command(OUTPUT ${icon_out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${icon_out} -DSKIN_DIR=${CMAKE_SOURCE_DIR}/res/icon -DFUNC=embedded_icon_file
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_skin.cmake
    DEPENDS ${icon_files} ${CMAKE_SOURCE_DIR}/cmake/embed_skin.cmake
    COMMENT "Embedding the icon images")
  target_sources(${target} PRIVATE ${icon_out})
endfunction()

function(fnh_finish_executable target)
endfunction()
