// Periodic waveforms of period 2*pi and amplitude 1, as sin and cos are: a library that
// `use waveforms` makes available (the folder is on the search path when the preferences
// let the application's own folders be searched).
//
// Each function's help is the comment right after its header, as in the help files: the usage
// on its first line, the summary that lookfor searches on its second, every line starting in
// the first column.

function y = square(t)
% y = square(t)
% Square wave of period 2*pi: 1 over the first half of each period, -1 over the second.
%
% Works element by element on real arrays, t in radians, like sin.
%
% Example:
%   square([0 pi/2 pi 3*pi/2])    gives [1 1 -1 -1]
  y = 1 - 2 * (mod(t, 2 * pi) >= pi);

function y = sawtooth(t)
% y = sawtooth(t)
% Sawtooth wave of period 2*pi, rising from -1 to 1 over each period.
%
% Works element by element on real arrays, t in radians, like sin.
%
% Example:
%   sawtooth([0 pi/2 pi])         gives [-1 -0.5 0]
  y = mod(t, 2 * pi) / pi - 1;

function y = triangle(t)
% y = triangle(t)
% Triangle wave of period 2*pi: from -1 up to 1 over the first half of each period and down
% again over the second.
%
% Works element by element on real arrays, t in radians, like sin.
%
% Example:
%   triangle([0 pi/2 pi 3*pi/2])  gives [-1 0 1 0]
  y = 1 - 2 * abs(sawtooth(t));
