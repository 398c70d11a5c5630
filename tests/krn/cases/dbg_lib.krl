% Functions of the debugger cases.
function y = dbg_square(x)
  y = x * x;
  y = y + 1;

function z = dbg_outer(x)
  z = dbg_square(x);
  z = z + 100;
