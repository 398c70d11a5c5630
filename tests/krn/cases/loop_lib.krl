% Functions of the loop cases: long loops inside functions, and errors deep inside them.
function s = sumto(n)
  s = 0;
  k = 0;
  while k < n
    k = k + 1;
    s = s + k;
  end

function r = checked(x)
  r = x;
  if x > 2
    error('too big %d', x);
  end

function c = countdown(n)
  c = 0;
  for i = n:-1:1
    if i == 3
      continue
    end
    if i == 1
      break
    end
    c = c + i;
  end
