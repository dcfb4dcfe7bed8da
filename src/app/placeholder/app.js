// Placeholder page: shows that the native channel works until the real page is built.
(() => {
  const native = window.__VORNIC__;
  const bridge = document.getElementById('bridge');
  bridge.textContent = native ? '已连接' : '未连接 (浏览器预览)';
  const call = (command, args) => (native ? native.invoke(command, args || {}) : Promise.reject('无本地通道'));
  const report = (error) => { bridge.textContent = String(error); };

  document.getElementById('btn-min').addEventListener('click', () => call('minimize_window').catch(report));
  document.getElementById('btn-max').addEventListener('click', () => call('toggle_maximize_window').catch(report));
  document.getElementById('btn-close').addEventListener('click', () => call('close_window').catch(report));
  const titlebar = document.getElementById('titlebar');
  titlebar.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button, a, input, select, textarea')) return;
    if (event.detail === 2) { call('toggle_maximize_window').catch(report); return; }
    call('start_drag_window').catch(report);
  });

  document.getElementById('btn-detect').addEventListener('click', () => {
    const list = document.getElementById('clients');
    list.textContent = '';
    call('detect_installed_clients', { customPaths: null }).then((clients) => {
      for (const client of clients) {
        const item = document.createElement('li');
        item.textContent = `${client.name}: ${client.installed ? '已安装' : '未安装'}`;
        list.appendChild(item);
      }
      if (!clients.length) list.textContent = '没有检测结果';
    }).catch(report);
  });
})();
