#!/usr/bin/env bash
# Fails when production code outside link/ hands a send call a char or string literal (or a
# byte as a number): the board's letters and frames are written in link/protocol.* alone,
# and everything else names them (Query, SetTarget, Control, the frame functions).
#
#   tests/scripts/test_sent_letters.sh [root] [folder...]
#
# A call may span lines; comments are left out before the search.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
shift || true
folders=("$@")
[ ${#folders[@]} -eq 0 ] && folders=(app bench editor analysis cli)
cd "$root"

files=()
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' f; do files+=("$f"); done \
    < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
done
[ ${#files[@]} -eq 0 ] && exit 0

perl -e '
  my $calls = qr/\b(?:WriteText|WriteByte|WriteRaw|SendText|SendControl|SendSet|SendQuery|SendWaveform)/;
  # A literal as any argument: a char, a string (also inside QByteArray(...) or a Qt
  # literal macro), or, for a single byte, a number.
  my $literal = qr/(?:\x27(?:[^\x27\\]|\\.)+\x27|"|QByteArrayLiteral|QStringLiteral|QLatin1String|\bWriteByte\s*\(\s*\d)/;
  my $bad = 0;
  for my $file (@ARGV) {
    open(my $fh, "<", $file) or die "$file: $!";
    local $/;
    my $text = <$fh>;
    close $fh;
    # Comments become blanks of the same length, so line numbers stay.
    $text =~ s{//[^\n]*}{" " x length($&)}ge;
    $text =~ s{/\*.*?\*/}{my $c = $&; $c =~ s/[^\n]/ /g; $c}gse;
    while ($text =~ /($calls\s*\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\))/g) {
      my ($call, $at) = ($1, $-[1]);
      my $args = $call;
      $args =~ s/^\w+\s*\(//;
      next unless ($call =~ /^WriteByte\s*\(\s*\d/) || ($args =~ $literal);
      my $line = 1 + (substr($text, 0, $at) =~ tr/\n//);
      (my $shown = $call) =~ s/\s+/ /g;
      print "$file:$line: $shown\n";
      $bad = 1;
    }
  }
  if ($bad) {
    print STDERR "sent-letters: a letter or frame given as a literal outside link/; name it in link/protocol.h\n";
  }
  exit $bad;
' "${files[@]}"
