% Functions of the library cases.
function y = twice(x)
  y = x + x;

function [s, d] = sumdiff(a, b)
  s = a + b;
  d = a - b;
