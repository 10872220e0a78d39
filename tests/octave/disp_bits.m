function text = disp_bits(results)
% DISP_BITS  A cell of double results as text, each value with its bits.
  parts = {};
  for i = 1:numel(results)
    v = results{i}(:)';
    parts{end + 1} = sprintf("%s (%s)", mat2str(v, 17), strjoin(cellstr(num2hex(v)), " "));
  end
  text = strjoin(parts, ", ");
end
