# Writes the demo firmware into those of the given files that are missing;
# files that are there are left alone.
# Called as: cmake -DPROGRAMM=<quva_demo_hex> -DORDNER=<folder> -DNAMEN=<a,b,...>
#            -P fehlende_hexdateien.cmake
string(REPLACE "," ";" namen "${NAMEN}")
set(fehlend)
foreach(name ${namen})
  if(NOT EXISTS "${ORDNER}/${name}")
    list(APPEND fehlend "${ORDNER}/${name}")
  endif()
endforeach()
if(fehlend)
  execute_process(COMMAND "${PROGRAMM}" ${fehlend} RESULT_VARIABLE ergebnis)
  if(NOT ergebnis EQUAL 0)
    message(FATAL_ERROR "quva_demo_hex failed: ${ergebnis}")
  endif()
endif()
