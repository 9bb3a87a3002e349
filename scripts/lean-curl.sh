#!/usr/bin/env bash
# A static libcurl for exactly what the programs use, into build-curl/ (include/, lib/): HTTP and
# HTTPS (OpenSSL, the system's certificate authorities), cookies in memory, the threaded
# resolver, IPv6 - and nothing else. Debian's shared libcurl brings some thirty libraries (other
# TLS stacks, LDAP, SSH, RTMP, IDN, PSL, compression, HTTP/2) that every start of zvk or
# fence_zvk would load and none of their requests use. Built once from Debian's own source of the
# same version; cmake takes it with -DZVK_CURL_DIR=build-curl, and without that option the
# system's libcurl is used as before.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$PWD/build-curl
features=(
  --disable-shared --enable-static --with-pic
  --with-openssl --with-ca-bundle=/etc/ssl/certs/ca-certificates.crt --with-ca-path=/etc/ssl/certs
  --enable-http --enable-cookies --enable-threaded-resolver --enable-ipv6 --enable-socketpair
  --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict
  --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp
  --disable-gopher --disable-mqtt --disable-proxy --disable-ntlm --disable-ntlm-wb
  --disable-kerberos-auth --disable-negotiate-auth --disable-aws --disable-doh --disable-mime
  --disable-alt-svc --disable-hsts --disable-netrc --disable-dateparse --disable-progress-meter
  --disable-unix-sockets --disable-manual --disable-libcurl-option --disable-websockets
  --without-zlib --without-brotli --without-zstd --without-libidn2 --without-libpsl
  --without-nghttp2 --without-nghttp3 --without-ngtcp2 --without-quiche --without-librtmp
  --without-libssh2 --without-libssh --without-libgsasl --without-gssapi --without-hyper
)
stamp="${features[*]}"
if [[ -f $prefix/lib/libcurl.a && -f $prefix/stamp && "$(cat "$prefix/stamp")" == "$stamp" ]]; then
  exit 0
fi

curl_dir=$(bash scripts/debian-source.sh curl)
work=$prefix/linux-src
mkdir -p "$prefix"
rm -rf "$work" "$prefix/lib" "$prefix/include"
cp -a "$curl_dir" "$work"
echo "lean-curl.sh: static libcurl for HTTP and HTTPS from $(basename "$curl_dir")"
(
  cd "$work"
  CFLAGS="-O2 -g0 -ffunction-sections -fdata-sections" ./configure --prefix="$prefix" \
    "${features[@]}" >configure.log 2>&1 || { tail -n 30 configure.log >&2; exit 1; }
  make -C lib -j "$(nproc)" >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
  make -C lib install >/dev/null
  make -C include install >/dev/null
)
rm -rf "$work" "$prefix/lib/pkgconfig" "$prefix/lib/libcurl.la"
echo "$stamp" >"$prefix/stamp"
