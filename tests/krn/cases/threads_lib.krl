% A function that engine threads run in the thread cases.
function count(tag)
  for k = 1:3, fprintf('%s%d\n', tag, k); end
