function s = longloop(n)
  s = 0;
  k = 0;
  while k < n
    k = k + 1;
    s = s + sqrt(k);
  end
  s = s + 0;
