function unshadow_rand(d)
% UNSHADOW_RAND  Takes the rand.m of shadow_rand off the path and deletes it.
  rmpath(d);
  confirm_recursive_rmdir(false);
  rmdir(d, "s");
  clear rand;
end
