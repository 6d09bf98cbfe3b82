# Helpers shared by the scripts; sourced, never run on its own.

# A random password of letters and digits, never shown.
random_password() {
  local pw=""
  while ((${#pw} < 24)); do
    pw+=$(LC_ALL=C tr -dc 'A-Za-z0-9' < <(head -c 256 /dev/urandom))
  done
  printf '%s' "${pw:0:24}"
}
