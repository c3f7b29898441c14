# The modules of src/, from the top floor down, and what each may use. Each line: the
# module's include path, its target, a header of it, then the modules it uses directly.
# A module may include the headers of those and of everything they may use, and nothing
# else; the build keeps to that (each target's include root, see quint_include_root).
# tests/layering probes every pair, allowed and forbidden, with the header named here, and
# the README's diagram is drawn from this table (tests/layering/diagram.cmake).
set(QUINT_LAYERS
  "shell     qv_shell     shell/cli.hpp             bridge"
  "bridge    qv_bridge    bridge/api.hpp            engine"
  "engine    qv_engine    engine/engine.hpp         browser media net"
  "browser   qv_browser   browser/poster_iface.hpp  app"
  "media     qv_media     media/folder_queue.hpp    net/http app"
  "net       qv_net       net/graph.hpp             net/http app"
  "net/http  qv_http      net/http.hpp              app"
  "app       qv_app       app/config.hpp            platform"
  "platform  qv_platform  platform/process.hpp")

# Reads the table into QUINT_LAYER_MODULES (top down) and, for each module M (its name with
# "/" as "_"), QUINT_LAYER_TARGET_M, QUINT_LAYER_HEADER_M, QUINT_LAYER_USES_M (direct) and
# QUINT_LAYER_SEES_M (everything it may use, itself left out).
macro(quint_read_layers)
  set(QUINT_LAYER_MODULES)
  foreach(line IN LISTS QUINT_LAYERS)
    separate_arguments(words UNIX_COMMAND "${line}")
    list(POP_FRONT words module target header)
    string(REPLACE "/" "_" key ${module})
    list(APPEND QUINT_LAYER_MODULES ${module})
    set(QUINT_LAYER_TARGET_${key} ${target})
    set(QUINT_LAYER_HEADER_${key} ${header})
    set(QUINT_LAYER_USES_${key} ${words})
  endforeach()
  # From the bottom up, a module sees what it uses and what they see.
  set(bottom_up ${QUINT_LAYER_MODULES})
  list(REVERSE bottom_up)
  foreach(module IN LISTS bottom_up)
    string(REPLACE "/" "_" key ${module})
    set(sees)
    foreach(used IN LISTS QUINT_LAYER_USES_${key})
      string(REPLACE "/" "_" used_key ${used})
      if(NOT DEFINED QUINT_LAYER_SEES_${used_key})
        message(FATAL_ERROR "cmake/layering.cmake: ${module} uses ${used}, which is not below it")
      endif()
      list(APPEND sees ${used} ${QUINT_LAYER_SEES_${used_key}})
    endforeach()
    list(REMOVE_DUPLICATES sees)
    set(QUINT_LAYER_SEES_${key} "${sees}")
  endforeach()
endmacro()
