# Lays out the whole application as its disk image carries it: the built bundle, its payload in
# Contents/Resources/payload and the Safari extension in Contents/PlugIns/quindle-safari.appex.
# The build seals the result afterwards; nothing may change in it after that.
#
#   cmake -DAPP=<built quindle.app> -DPAYLOAD=<assembled payload folder> -DHANDLER=<QuindleSafari>
#         -DHANDLER_INFO=<its Info.plist> -DOUT=<quindle.app to make> -P ImageApp.cmake
foreach(name APP PAYLOAD HANDLER HANDLER_INFO OUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "ImageApp.cmake needs -D${name}=...")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(COPY "${APP}/" DESTINATION "${OUT}")
file(COPY "${PAYLOAD}/" DESTINATION "${OUT}/Contents/Resources/payload")
set(appex "${OUT}/Contents/PlugIns/quindle-safari.appex/Contents")
file(COPY "${HANDLER}" DESTINATION "${appex}/MacOS")
file(COPY "${HANDLER_INFO}" DESTINATION "${appex}")
# A bundle left from an earlier seal has its signature in the copy: it is made again.
file(REMOVE_RECURSE "${OUT}/Contents/_CodeSignature")
