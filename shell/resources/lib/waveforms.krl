// Periodic waveforms of period 2*pi and amplitude 1, as sin and cos are: a library that
// `use waveforms` makes available (the folder is on the search path when the preferences
// let the application's own folders be searched).

function y = square(t)
  // 1 over the first half of each period, -1 over the second.
  y = 1 - 2 * (mod(t, 2 * pi) >= pi);

function y = sawtooth(t)
  // Rising from -1 to 1 over each period.
  y = mod(t, 2 * pi) / pi - 1;

function y = triangle(t)
  // From -1 up to 1 over the first half of each period and down again over the second.
  y = 1 - 2 * abs(sawtooth(t));
