% Functions of the library of the redefinition case.
function y = twice(x)
  y = x + x;
