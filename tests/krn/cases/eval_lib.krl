% Functions of the evaluation cases.
function y = twice(x)
  y = x + x;

function [s, d] = sumdiff(a, b)
  s = a + b;
  d = a - b;

function r = localref
  r = str2fun('hidden');

function v = inside(a)
  b = 'text';
  v = variables;

function r = evalinside(x)
  r = 0;
  eval('r = x + 1;');

private
function y = hidden(x)
  y = x + 100;

public
function r = evalpriv(x)
  r = eval('hidden(x)');
