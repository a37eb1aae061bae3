# cmake -DOUT=file -DIN="a;b;c" -P concat.cmake: writes the inputs one after
# the other into OUT.
set(text "")
foreach(f ${IN})
  file(READ ${f} part)
  string(APPEND text "${part}")
endforeach()
file(WRITE ${OUT} "${text}")
